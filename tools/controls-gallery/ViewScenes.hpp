#pragma once

#include <QImage>
#include <optional>
#include <string>
#include <vector>

namespace vx::ui {
class Application;
}

namespace vx::gallery {

// What a drawing scene shows: its picture and its facts, the members of one JSON object
// ("\"a\": 1, \"b\": [2, 3]").
struct Picture {
    QImage image;
    std::string facts;
};

// layer, layer-negative, tint, spinner-light, spinner-dark, spinner-stopped, close-button, pin.
const std::vector<std::string>& viewSceneNames();
// The scene of that name, or none when there is no such scene.
std::optional<Picture> viewScene(ui::Application& app, const std::string& name);

}  // namespace vx::gallery
