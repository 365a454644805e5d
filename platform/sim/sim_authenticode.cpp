/*
 * Looks files up by content: the file is opened and hashed without the lock, and the lowercase hex
 * digest is then searched in the table under it. Both queries go through that one lookup and so
 * hash the file on each call. A renamed or copied file keeps its answer, while changed bytes need
 * a new entry.
 */
#include "platform/sim/sim_authenticode.hpp"

#include <fcntl.h>

#include "core/crypto.hpp"
#include "core/encoding.hpp"
#include "core/file_ops.hpp"

namespace zelvo::platform {

std::expected<SimAuthenticode::Signature, std::uint32_t> SimAuthenticode::lookup(
    const std::filesystem::path& file) const {
    auto opened = file_ops::open_file(file, O_RDONLY | O_CLOEXEC);
    if (!opened) return std::unexpected(trust_status::CRYPT_E_FILE_ERROR);
    auto digest = crypto::sha256_of_descriptor(opened->get());
    if (!digest) return std::unexpected(trust_status::CRYPT_E_FILE_ERROR);
    const std::lock_guard lock(mutex_);
    const auto found = signatures_.find(hex_lower(*digest));
    if (found == signatures_.end()) return std::unexpected(trust_status::TRUST_E_NOSIGNATURE);
    return found->second;
}

std::uint32_t SimAuthenticode::verify_trust(const std::filesystem::path& file) const {
    auto signature = lookup(file);
    return signature ? signature->status : signature.error();
}

std::expected<std::u16string, std::string> SimAuthenticode::signer_subject(const std::filesystem::path& file) const {
    auto signature = lookup(file);
    if (!signature) return std::unexpected(std::string("the file carries no embedded signature"));
    return signature->subject;
}

void SimAuthenticode::sign(std::string sha256_hex, Signature signature) {
    const std::lock_guard lock(mutex_);
    // The key must be lowercase hex, as lookup() builds it, or no file matches. A second call with
    // the same digest replaces the first.
    signatures_.insert_or_assign(std::move(sha256_hex), std::move(signature));
}

}  // namespace zelvo::platform
