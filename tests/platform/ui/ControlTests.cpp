#include <gtest/gtest.h>

#include <QObject>
#include <memory>
#include <vector>

#include "support/qt/QtTestApplication.hpp"
#include "ui/Control.hpp"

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

}  // namespace
}  // namespace vx::ui

#include "ControlTests.moc"
