#pragma once

#include <string>
#include <vector>

namespace vx::ui {
class Application;
}

namespace vx::gallery {

// One element a screen reader meets: its role ("button", "progress bar", "text", "list", …)
// and the name it reads.
struct AccessibleControl {
    std::string role;
    std::string name;
    friend bool operator==(const AccessibleControl&, const AccessibleControl&) = default;
};

// A window with every control of the UI controls, as a screen reader finds it through Qt's
// accessibility interfaces: the visible elements that are not mere containers, in tree order,
// and the names Tab visits, in order.
struct AccessibleFacts {
    std::vector<AccessibleControl> controls;
    std::vector<std::string> tabOrder;
};
AccessibleFacts accessibilityScene(ui::Application& app);

// The facts as members of one JSON object.
std::string json(const AccessibleFacts& facts);

}  // namespace vx::gallery
