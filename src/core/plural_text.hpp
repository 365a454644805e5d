#pragma once
// The count form of a message text: `{count, plural, one {# ficheiro} other {# ficheiros}}`.
// The variable's value picks one branch by its plural category in the text's locale ("zero",
// "one", "two", "few", "many", "other") or by an exact value ("=0"); "other" is always given
// and answers when no other branch does. In the chosen branch "#" stands for the value, and
// plain {name} placeholders are filled as anywhere else in the text.
#include <optional>
#include <string_view>
#include <vector>

namespace zelvo {

struct PluralBranch {
    std::string_view selector;  // a category word, or "=" and digits
    std::string_view text;      // between the branch's braces
};

struct PluralForm {
    std::string_view variable;
    std::vector<PluralBranch> branches;
    std::size_t length = 0;  // of the whole form, its braces included
};

// The form that starts at the beginning of `text` (its opening brace); nullopt when `text`
// does not start with one: a plain placeholder, a brace of no form, or a form that does not
// close.
[[nodiscard]] std::optional<PluralForm> parse_plural_form(std::string_view text);

// The branch for a value of the category `category` (and the value's own digits, for "=N"),
// or nullptr when the form has none for it, not even "other".
[[nodiscard]] const PluralBranch* choose_plural_branch(const PluralForm& form, std::string_view category,
                                                       std::string_view value);

}  // namespace zelvo
