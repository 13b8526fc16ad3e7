#pragma once

#include <functional>
#include <mutex>
#include <utility>
#include <vector>

#include "combine/AnyCancellable.hpp"
#include "combine/Sink.hpp"

namespace vx::test {

// Every value a publisher that cannot fail sends, in order, from any thread. `alsoDo` runs after each value
// is recorded, on the delivering thread.
template <class T>
class Recorder {
public:
    template <class Publisher>
    explicit Recorder(const Publisher& publisher, std::function<void(const T&)> alsoDo = {})
        : alsoDo_(std::move(alsoDo)), subscription_(combine::sinkTo(publisher, [](auto) {}, [this](T value) {
              {
                  std::lock_guard lock(mutex_);
                  values_.push_back(value);
              }
              if (alsoDo_) {
                  alsoDo_(value);
              }
          })) {}

    Recorder(const Recorder&) = delete;
    Recorder& operator=(const Recorder&) = delete;

    std::vector<T> values() const {
        std::lock_guard lock(mutex_);
        return values_;
    }

    void cancel() const { subscription_.cancel(); }

private:
    mutable std::mutex mutex_;
    std::vector<T> values_;
    std::function<void(const T&)> alsoDo_;
    combine::AnyCancellable subscription_;
};

}  // namespace vx::test
