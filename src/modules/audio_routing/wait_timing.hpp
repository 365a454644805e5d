#pragma once
// The clock a wait is measured on and how the waiting thread pauses between two looks; tests
// hand a manual clock and a pause that moves it.
#include <chrono>
#include <functional>
#include <memory>
#include <thread>

#include "core/clock.hpp"

namespace zelvo::audio_routing {

struct WaitTiming {
    std::shared_ptr<const Clock> clock = std::make_shared<MonotonicClock>();
    std::function<void(std::chrono::milliseconds)> pause = [](std::chrono::milliseconds wait) {
        std::this_thread::sleep_for(wait);
    };
};

}  // namespace zelvo::audio_routing
