/*
 * Strips quoted values from a request reader's complaint with one regular expression, keeping the
 * rest of the sentence.
 */
#include "apps/backup/backup_requests.hpp"

#include <regex>

namespace zelvo::apps::backup {

std::string redacted_request_complaint(std::string_view complaint) {
    // Matches a value in backticks or in double quotes, where an escaped quote doesn't end it.
    // Built once, on first use.
    static const std::regex quoted_value(
        R"re((invalid (?:type|value): (?:boolean|integer|floating point|string)) (?:`[^`]*`|"(?:[^"\\]|\\.)*"))re");
    return std::regex_replace(std::string(complaint), quoted_value, "$1");
}

}  // namespace zelvo::apps::backup
