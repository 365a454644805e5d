#pragma once
// The registry of this machine: Linux has none, so it is a model kept in files under a root
// folder that every process of the hub's family is given (ZELVO_REGISTRY_ROOT), so the hub,
// the virtual camera library and the programs that load it see one registry. Each hive
// (HKLM 64-bit view, HKLM 32-bit view, HKCU) is one file, read whole under a shared lock
// and replaced whole under an exclusive lock (written beside it, flushed, renamed), so a
// reader in another process never sees half a change.
#include <atomic>
#include <filesystem>
#include <functional>
#include <optional>
#include <string>
#include <string_view>

#include "platform/registry.hpp"

namespace zelvo::platform {

class FileRegistry final : public Registry {
public:
    explicit FileRegistry(std::filesystem::path root);

    [[nodiscard]] std::uint32_t create_key(const RegistryKey& key) override;
    [[nodiscard]] std::uint32_t set_value(const RegistryKey& key, std::u16string_view name,
                                          const RegistryValue& value) override;
    [[nodiscard]] std::uint32_t delete_value(const RegistryKey& key, std::u16string_view name) override;
    [[nodiscard]] std::uint32_t delete_tree(const RegistryKey& key) override;
    [[nodiscard]] std::uint32_t query_value(const RegistryKey& key, std::u16string_view name,
                                            RegistryValue& value) const override;

    // Test face: the next call of any kind answers `error` and changes nothing.
    void fail_next_call(std::uint32_t error) { fail_next_.store(error); }
    [[nodiscard]] const std::filesystem::path& root() const { return root_; }

private:
    struct Hive;
    [[nodiscard]] std::uint32_t take_injected_failure() const;
    [[nodiscard]] std::uint32_t change(const RegistryKey& key, const std::function<std::uint32_t(Hive&)>& edit);

    std::filesystem::path root_;
    mutable std::atomic<std::uint32_t> fail_next_{0};
};

// Where the registry of this process family lives: ZELVO_REGISTRY_ROOT, else
// $XDG_STATE_HOME/zelvo/registry, else $HOME/.local/state/zelvo/registry; empty when none
// of them is set (every call then answers ERROR_ACCESS_DENIED).
[[nodiscard]] std::filesystem::path registry_root_from_environment(const EnvironmentLookup& lookup);

// The registry of the calling process, at the root its environment names when first used.
[[nodiscard]] FileRegistry& process_registry();

}  // namespace zelvo::platform
