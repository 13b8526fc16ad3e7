#include <gtest/gtest.h>

#include <QImage>
#include <QObject>
#include <QPixmap>
#include <memory>
#include <vector>

#include "support/qt/QtTestApplication.hpp"
#include "ui/Box.hpp"
#include "ui/Control.hpp"
#include "ui/PaletteColor.hpp"

namespace vx::ui {
namespace {

class Receiver : public QObject {
    Q_OBJECT
public:
    std::vector<QObject*> senders;
    int plainCalls = 0;

public Q_SLOTS:
    void clicked(QObject* sender) { senders.push_back(sender); }
    void plain() { ++plainCalls; }
};

class ControlTest : public ::testing::Test {
protected:
    void SetUp() override { vx::testing::qtApplication(); }
};

TEST_F(ControlTest, TheActionGoesToTheTargetWithTheSenderOrWithout) {
    Control control;
    EXPECT_FALSE(control.sendAction()) << "no target, no action";
    auto receiver = std::make_unique<Receiver>();
    control.setTarget(receiver.get());
    EXPECT_FALSE(control.sendAction()) << "a target without an action";
    control.setAction("clicked");
    EXPECT_TRUE(control.sendAction());
    EXPECT_EQ(receiver->senders, std::vector<QObject*>{&control});
    control.setAction("plain");
    EXPECT_TRUE(control.sendAction());
    EXPECT_EQ(receiver->plainCalls, 1);
    control.setAction("noSuchSlot");
    EXPECT_FALSE(control.sendAction());
    control.setAction("clicked");
    receiver.reset();
    EXPECT_EQ(control.target(), nullptr) << "the target is not owned";
    EXPECT_FALSE(control.sendAction());
}

class Fixed final : public PaletteColor {
public:
    explicit Fixed(QColor color) : color_(color) {}
    QColor resolve(const QPalette&) const override { return color_; }

private:
    QColor color_;
};

TEST_F(ControlTest, ACustomBoxWithoutBorderIsItsFillAllOverAndItsContentViewKeepsTheMargins) {
    Box box;
    box.resize(100, 60);
    box.setTitlePosition(TitlePosition::noTitle);
    box.setBoxType(BoxType::custom);
    box.setBorderWidth(0);
    box.setContentViewMargins({0, 0});
    box.setFillColor(std::make_shared<Fixed>(QColor(10, 20, 30)));
    box.setTitle("Modal Background Box");
    EXPECT_EQ(box.contentView()->geometry(), QRect(0, 0, 100, 60));
    const QImage image = box.grab().toImage().convertToFormat(QImage::Format_ARGB32);
    for (const QPoint p : {QPoint(0, 0), QPoint(99, 59), QPoint(50, 30)})
        EXPECT_EQ(image.pixelColor(p), QColor(10, 20, 30)) << p.x() << "," << p.y();

    box.setContentViewMargins({5, 7});
    EXPECT_EQ(box.contentView()->geometry(), QRect(5, 7, 90, 46));
    box.setBorderWidth(2);
    EXPECT_EQ(box.contentView()->geometry(), QRect(7, 9, 86, 42));
}

}  // namespace
}  // namespace vx::ui

#include "ControlTests.moc"
