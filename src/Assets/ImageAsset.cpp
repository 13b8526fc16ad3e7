#include "Assets/ImageAsset.hpp"

#include <QIcon>
#include <QLabel>
#include <QString>
#include <QSvgRenderer>

#include <algorithm>
#include <filesystem>
#include <string>

#include "Assets/FatalError.hpp"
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

// The image's file when it is an SVG drawing Qt can read, and its natural size.
std::optional<QSize> readableImage(const QString& path) {
    if (path.isEmpty()) {
        return std::nullopt;
    }
    QSvgRenderer renderer(path);
    return renderer.isValid() ? std::optional<QSize>(renderer.defaultSize()) : std::nullopt;
}

[[noreturn]] void unableToLoad(std::string_view name) {
    assets::fatalError("Assets/Images", "Unable to load image asset named " + std::string(name) + ".");
}

}  // namespace

QIcon ImageAsset::image() const {
    QString path = imagePath(name);
    // A QIcon made from a path is not null even when the file is missing: the renderer decides.
    if (!readableImage(path)) {
        unableToLoad(name);
    }
    return QIcon(path);
}

QSize ImageAsset::size() const {
    std::optional<QSize> size = readableImage(imagePath(name));
    if (!size) {
        unableToLoad(name);
    }
    return *size;
}

QIcon ImageAsset::swiftUIImage() const { return QIcon(imagePath(name)); }

std::unique_ptr<QLabel> ImageAsset::makeImageView(const std::function<void(QLabel&)>& configure) const {
    QString path = imagePath(name);
    std::optional<QSize> size = readableImage(path);
    if (!size) {
        unableToLoad(name);
    }
    auto label = std::make_unique<QLabel>();
    label->setPixmap(QIcon(path).pixmap(*size, label->devicePixelRatioF()));
    configure(*label);
    return label;
}

std::optional<QIcon> imageFromAsset(const ImageAsset& asset) {
    QString path = imagePath(asset.name);
    if (!readableImage(path)) {
        return std::nullopt;
    }
    return QIcon(path);
}

}  // namespace vx
