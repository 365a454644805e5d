#pragma once
// The interface's contract: for each command a module names (hub/command_contract.hpp), its
// arguments and its answer as TypeScript, with every record and enumeration they reach
// declared once (typescript.hpp).
#include <expected>
#include <string>
#include <string_view>
#include <tuple>
#include <type_traits>
#include <vector>

#include "hub/command_contract.hpp"
#include "tools/contract/typescript.hpp"

namespace zelvo::contract {

class ContractWriter {
public:
    template <class Args, class Answer>
    void add(const hub::CommandContract<Args, Answer>& entry) {
        const std::string args = args_text<Args>();
        add_line(entry.name, args, answer_text<Answer>());
    }

    template <class... Entries>
    void add(const std::tuple<Entries...>& entries) {
        std::apply([this](const auto&... entry) { (add(entry), ...); }, entries);
    }

    // The whole file, or every problem found (a command the table lacks or named twice, two
    // types declaring one name).
    [[nodiscard]] std::expected<std::string, std::vector<std::string>> text() const;

private:
    template <class Args>
    std::string args_text() {
        if constexpr (std::is_void_v<Args>) {
            return "Record<string, never>";
        } else if constexpr (requires { typename Args::InRequestOf; }) {
            return "{ request: " + type_text<typename Args::InRequestOf>(declarations_) + " }";
        } else {
            return type_text<Args>(declarations_);
        }
    }

    template <class Answer>
    std::string answer_text() {
        if constexpr (std::is_same_v<Answer, hub::RawBytes>) {
            return "Uint8Array<ArrayBuffer>";
        } else {
            return type_text<Answer>(declarations_);
        }
    }

    void add_line(std::string_view name, const std::string& args, const std::string& answer);

    Declarations declarations_;
    std::vector<std::string> names_;
    std::string commands_;
    std::vector<std::string> problems_;
};

}  // namespace zelvo::contract
