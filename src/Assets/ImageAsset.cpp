#include "Assets/ImageAsset.hpp"

#include <QEvent>
#include <QFile>
#include <QIcon>
#include <QLabel>
#include <QPalette>
#include <QPixmap>
#include <QString>
#include <QSvgRenderer>

#include <algorithm>
#include <filesystem>
#include <string>

#include "Assets/ArtworkImage.hpp"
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

// An image file as read: an SVG drawing Qt can read, its natural size, and its text. The icon is a mask for a
// template.
struct Drawing {
    QIcon icon;
    QSize size;
    QByteArray svg;

    // The drawing at its natural size as it looks under `palette`.
    QPixmap picture(qreal ratio, const QPalette& palette) const {
        return icon.isMask() ? inkedPixmap(icon, size, ratio, palette) : artworkPixmap(svg, size, ratio, palette);
    }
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
    QIcon icon;
    if (isTemplateDrawing(svg)) {
        icon = inkedIcon(QIcon(path));
        icon.setIsMask(true);
    } else {
        icon = artworkIcon(svg);
    }
    return Drawing{icon, renderer.defaultSize(), svg};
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

// Keeps a label's picture as the drawing looks under the label's palette when the palette changes.
class Reinking final : public QObject {
public:
    Reinking(QLabel& label, Drawing drawing) : QObject(&label), drawing_(std::move(drawing)) { draw(label); }

    bool eventFilter(QObject* watched, QEvent* event) override {
        if (event->type() == QEvent::PaletteChange) {
            draw(static_cast<QLabel&>(*watched));
        }
        return false;
    }

private:
    void draw(QLabel& label) const { label.setPixmap(drawing_.picture(label.devicePixelRatioF(), label.palette())); }

    Drawing drawing_;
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
    auto label = std::make_unique<QLabel>();
    label->installEventFilter(new Reinking(*label, loadOrStop(name)));
    configure(*label);
    return label;
}

std::optional<QIcon> imageFromAsset(const ImageAsset& asset) {
    std::optional<Drawing> drawing = readDrawing(imagePath(asset.name));
    return drawing ? std::optional<QIcon>(drawing->icon) : std::nullopt;
}

}  // namespace vx
