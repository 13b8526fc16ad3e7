#pragma once

#include <chrono>
#include <cstddef>
#include <memory>
#include <string>
#include <vector>

// Makes fast copies on an X display from windows of its own, as several applications would, on a
// thread of its own; for end-to-end tests that need copies faster than a process per copy allows.
namespace vx::test {

class Copier {
public:
    // One window, dressed as an application.
    struct Application {
        // _GTK_APPLICATION_ID and the class of WM_CLASS.
        std::string applicationId;
        // Offers x-kde-passwordManagerHint, as password managers mark what they copy.
        bool concealed = false;
    };

    struct Copy {
        std::size_t application;
        std::string text;
        // The wait before the next copy.
        std::chrono::milliseconds pause;
    };

    // Opens the display and dresses one window per application; throws std::runtime_error when the
    // display cannot be opened.
    Copier(const std::string& display, std::vector<Application> applications);
    // Stops copying (a lost display also stops it) and closes the display.
    ~Copier();
    Copier(const Copier&) = delete;
    Copier& operator=(const Copier&) = delete;

    // Makes `copies` in order on the copier's thread: each makes its window the active one and takes
    // CLIPBOARD in one batch of requests, so that no client sees the one without the other. Every
    // window serves its latest text until the copier is destroyed. Call once.
    void start(std::vector<Copy> copies);
    // Returns once every copy was made, or the display was lost; false at the time-out.
    bool wait(std::chrono::milliseconds timeout);
    // How many copies were made so far.
    std::size_t made() const;

    struct State;

private:
    std::unique_ptr<State> state_;
};

}  // namespace vx::test
