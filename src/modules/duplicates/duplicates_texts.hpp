#pragma once
// What the duplicates finder's failures say beside its catalogue keys (rendered where each
// failure is made): the system's own text of an error, and the worker's fault sentence.
#include <cerrno>
#include <string>
#include <string_view>
#include <system_error>

#include "core/message.hpp"

namespace zelvo::duplicates {

// The "pt-PT" text of a catalogue sentence, said in the active locale.
inline constexpr std::string_view worker_fault_text = "o worker do Zelvo Duplicados terminou inesperadamente";

// The error the last failed system call left.
[[nodiscard]] inline std::error_code last_system_error() { return {errno, std::generic_category()}; }

// The system's message and its number: "Permission denied (os error 13)".
[[nodiscard]] std::string system_text(const std::error_code& error);

}  // namespace zelvo::duplicates
