#pragma once

#include <QObject>
#include <QPointer>
#include <string>
#include <vector>

class QWidget;

namespace vx::ui {
class Application;
}

namespace vx::gallery {

// One element a screen reader meets: its role ("button", "progress bar", "text", "list", "list item",
// …), the name it reads and, for a list item, its place in the list ("1 of 2").
struct AccessibleControl {
    std::string role;
    std::string name;
    std::string position;
    friend bool operator==(const AccessibleControl&, const AccessibleControl&) = default;
};

// A window as a screen reader finds it through Qt's accessibility interfaces: its role ("window",
// "dialog") and name, the visible elements that are not mere containers in tree order, whether that
// order is the reading order (top to bottom, then leading to trailing, an element inside another after
// it), the names Tab visits, in order, and what a reader could not use: a Tab stop its interface does not
// call focusable, a button it cannot press, an editable field it cannot read the text of, a control whose
// disabled state is not its own, each as "name: what is missing".
struct AccessibleWindow {
    std::string role;
    std::string name;
    std::vector<AccessibleControl> controls;
    std::vector<std::string> tabOrder;
    bool inReadingOrder = true;
    std::vector<std::string> unusable;
};

// What a screen reader reads of the window now.
AccessibleWindow readWindow(QWidget& window);

// Reads every window of the application as it closes (a close leaves everything in place until it is
// accepted), in the order they close.
class ScreenReader final : public QObject {
public:
    ScreenReader();
    ~ScreenReader() override;
    const std::vector<AccessibleWindow>& windows() const noexcept { return windows_; }

protected:
    bool eventFilter(QObject* watched, QEvent* event) override;

private:
    std::vector<AccessibleWindow> windows_;
};

// A window with every control of the UI controls: a close button, a heading, two buttons, a
// labelled editable field, two spinners and a plain list of two rows of text and a row that is a button.
AccessibleWindow accessibilityScene(ui::Application& app);

// Every window the gallery's scenes show and every form of modal the presenter makes, read by a
// ScreenReader as each closes.
std::vector<AccessibleWindow> screenReaderScene(ui::Application& app);

// The window's facts as members of one JSON object; the windows as one member "windows".
std::string json(const AccessibleWindow& window);
std::string json(const std::vector<AccessibleWindow>& windows);

}  // namespace vx::gallery
