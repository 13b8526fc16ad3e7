#include "Assets/ImageAsset.hpp"

#include <QEvent>
#include <QFile>
#include <QIcon>
#include <QLabel>
#include <QString>
#include <QSvgRenderer>

#include <algorithm>
#include <filesystem>
#include <string>

#include "Assets/FatalError.hpp"
#include "Assets/TemplateImage.hpp"
#include "Assets/resource_bundle_accessor.hpp"

namespace vx {

namespace {

bool isImageName(std::string_view name) {
    return !name.empty() && std::all_of(name.begin(), name.end(), [](char c) {
        return (c >= 'A' && c <= 'Z') || (c >= 'a' && c <= 'z') || (c >= '0' && c <= '9');
    });
}

// Images/<name>.svg of the resource bundle; an empty path for a name that could leave that folder.
QString imagePath(std::string_view name) {
    if (!isImageName(name)) {
        return {};
    }
    std::filesystem::path path = resourceBundle().bundlePath() / "Images" / (std::string(name) + ".svg");
    return QString::fromStdString(path.string());
}

// An image file as read: an SVG drawing Qt can read, its natural size, and whether it is a template.
struct Drawing {
    QIcon icon;
    QSize size;
};

std::optional<Drawing> readDrawing(const QString& path) {
    if (path.isEmpty()) {
        return std::nullopt;
    }
    QFile file(path);
    if (!file.open(QIODevice::ReadOnly)) {
        return std::nullopt;
    }
    const QByteArray svg = file.readAll();
    QSvgRenderer renderer(svg);
    if (!renderer.isValid()) {
        return std::nullopt;
    }
    QIcon icon(path);
    if (isTemplateDrawing(svg)) {
        icon = inkedIcon(icon);
        icon.setIsMask(true);
    }
    return Drawing{icon, renderer.defaultSize()};
}

[[noreturn]] void unableToLoad(std::string_view name) {
    assets::fatalError("Assets/Images", "Unable to load image asset named " + std::string(name) + ".");
}

Drawing loadOrStop(std::string_view name) {
    std::optional<Drawing> drawing = readDrawing(imagePath(name));
    if (!drawing) {
        unableToLoad(name);
    }
    return std::move(*drawing);
}

// Keeps a label's picture of a template image in its palette's text colour when the palette changes.
class Reinking final : public QObject {
public:
    Reinking(QLabel& label, QIcon icon, QSize size) : QObject(&label), icon_(std::move(icon)), size_(size) { draw(label); }

    bool eventFilter(QObject* watched, QEvent* event) override {
        if (event->type() == QEvent::PaletteChange) {
            draw(static_cast<QLabel&>(*watched));
        }
        return false;
    }

private:
    void draw(QLabel& label) const {
        label.setPixmap(inkedPixmap(icon_, size_, label.devicePixelRatioF(), label.palette()));
    }

    QIcon icon_;
    QSize size_;
};

}  // namespace

QIcon ImageAsset::image() const { return loadOrStop(name).icon; }

QSize ImageAsset::size() const { return loadOrStop(name).size; }

QIcon ImageAsset::swiftUIImage() const {
    QString path = imagePath(name);
    std::optional<Drawing> drawing = readDrawing(path);
    return drawing ? drawing->icon : QIcon(path);
}

std::unique_ptr<QLabel> ImageAsset::makeImageView(const std::function<void(QLabel&)>& configure) const {
    Drawing drawing = loadOrStop(name);
    auto label = std::make_unique<QLabel>();
    if (drawing.icon.isMask()) {
        label->installEventFilter(new Reinking(*label, drawing.icon, drawing.size));
    } else {
        label->setPixmap(drawing.icon.pixmap(drawing.size, label->devicePixelRatioF()));
    }
    configure(*label);
    return label;
}

std::optional<QIcon> imageFromAsset(const ImageAsset& asset) {
    std::optional<Drawing> drawing = readDrawing(imagePath(asset.name));
    return drawing ? std::optional<QIcon>(drawing->icon) : std::nullopt;
}

}  // namespace vx
