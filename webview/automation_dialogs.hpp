#pragma once
// The open dialogs of a window driven by a test (the webview automation switch): answered from
// a file instead of shown.
#include <filesystem>
#include <memory>

#include "platform/dialogs.hpp"

namespace zelvo::webview {

// Dialogs that answer from the file's lines in turn: the chosen paths of one dialog
// separated by tabs, an empty line for a cancelled one. A dialog past the last line fails.
[[nodiscard]] std::shared_ptr<platform::Dialogs> answered_dialogs(const std::filesystem::path& answers);

}  // namespace zelvo::webview
