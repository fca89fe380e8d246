#pragma once

#include <vault-format/MergePlan.hpp>
#include <vault-format/VaultEnvelope.hpp>
#include <vault-format/VaultPayload.hpp>
#include <vault-store/VaultDatabase.hpp>

#include <VaultCore/SecureBytes.hpp>

#include <asio/awaitable.hpp>

#include <cstdint>
#include <filesystem>
#include <memory>
#include <optional>
#include <stdexcept>
#include <string>

// The whole exchange operations: export the store to a file, read a file's
// envelope, preview and apply a merge, import a file by replacing or merging.
// Every failure is thrown as the failing step threw it (file errors as
// std::system_error, the codec's CodecError, DatabaseError); a failed import
// leaves the store as it was. Sealing and opening run one Argon2id derivation
// on the calling thread: keep them off the GUI thread. Passphrases are typed
// text (UTF-8) held in guarded memory: files are sealed under their NFC form
// and opened with that form first, then with the bytes as typed
// (PasswordForms).
namespace orrindel::VaultBackup {

enum class ImportMode { replace, merge };

// What a preview showed: the opened file, the plan made from it and the time
// it was made with. Applying needs all three.
struct MergePreview {
    VaultPayload imported{};
    MergePlan plan{};
    std::string now{};
};

// The store changed between the preview and the apply in a way that changes
// the plan; nothing was written.
class StalePreviewError : public std::runtime_error {
public:
    StalePreviewError();
};

// A fresh upper-case UUID text: every id a merge creates.
std::string newId();

// Snapshot, seal (fresh salt and nonce), write atomically (0600).
asio::awaitable<void> exportToFile(VaultDatabase database, std::filesystem::path destination,
                                   std::shared_ptr<const SecureBytes> passphrase, std::string exportedAt,
                                   std::optional<std::string> device, std::optional<std::string> appVersion,
                                   std::int64_t memKiB);

VaultEnvelope readEnvelope(const std::filesystem::path& file);

// Reads, decodes and opens the file, reads the local state and plans the
// merge with now; writes nothing.
asio::awaitable<MergePreview> previewMerge(std::filesystem::path file, std::shared_ptr<const SecureBytes> passphrase,
                                           VaultDatabase database, std::string now);

// Inside one write transaction, plans again from the store as it is then
// (same file, same now, same "Imported" vault id) and writes that plan only
// if it equals the previewed one; otherwise throws StalePreviewError, so a
// row edited or a host key trusted since the preview is never overwritten.
asio::awaitable<void> applyMerge(MergePreview preview, VaultDatabase database);

// Reads, decodes and opens the file, then in one write transaction either
// replaces the store with it (answers nothing) or plans the merge against
// the store as it is then and applies it (answers the applied plan).
asio::awaitable<std::optional<MergePlan>> importFile(std::filesystem::path file,
                                                     std::shared_ptr<const SecureBytes> passphrase, ImportMode mode,
                                                     VaultDatabase database, std::string now);

}  // namespace orrindel::VaultBackup
