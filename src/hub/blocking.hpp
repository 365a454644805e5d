#pragma once
// Work moved to the runtime's blocking pool while the caller waits. A failure of the work
// itself (it threw, or the runtime dropped it while shutting down) comes back as the
// runtime's description of how it ended; each command puts its own worker text around it.
#include <exception>
#include <expected>
#include <string>
#include <type_traits>
#include <utility>

#include "hub/app_handle.hpp"

namespace zelvo::hub {

template <class F>
auto wait_on_blocking_pool(const AppHandle& app, F&& work) -> std::expected<std::invoke_result_t<F>, std::string> {
    try {
        return app.runtime().spawn_blocking(std::forward<F>(work)).get();
    } catch (const std::exception& failure) {
        return std::unexpected(std::string(failure.what()));
    } catch (...) {
        return std::unexpected(std::string("the work failed without a description"));
    }
}

}  // namespace zelvo::hub
