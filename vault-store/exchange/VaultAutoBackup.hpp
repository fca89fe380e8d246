#pragma once

#include <vault-store/VaultDatabase.hpp>

#include <VaultCore/SecureBytes.hpp>

#include <asio/awaitable.hpp>

#include <chrono>
#include <cstdint>
#include <filesystem>
#include <memory>
#include <optional>
#include <string>

// One sealed backup of the whole store per UTC calendar day, in a folder of
// its own, sealed with the master password; the newest seven are kept.
namespace orrindel::VaultAutoBackup {

inline constexpr std::size_t keptBackups = 7;

// "auto-" + the UTC day of date as yyyy-MM-dd + ".orrindel".
std::string fileName(std::chrono::system_clock::time_point date);

// Keeps the keptBackups automatic backups whose names sort last (names that
// start with "auto-" and end with ".orrindel", case-sensitive) and removes
// the others; every other entry stays. keep, when given, is never removed
// and counts among the kept ones. Failures to list or remove are ignored.
void prune(const std::filesystem::path& folder, const std::optional<std::string>& keep = std::nullopt) noexcept;

// Removes the temporary files of automatic backups whose write never
// finished (their process was killed); nothing else. Call only while no
// backup can run: at start, holding the instance lock.
void removeUnfinishedWrites(const std::filesystem::path& folder) noexcept;

// Creates the folder (missing ones 0700). When the day's file exists,
// answers nothing at once: no store read, no derivation, no pruning.
// Otherwise seals a snapshot with password (memKiB of Argon2id memory, this
// computer's name as device), writes the day's file atomically (0600),
// prunes and answers its path. Throws what folder creation, snapshot,
// sealing or writing threw; the folder is then not pruned and no partial
// file is left.
asio::awaitable<std::optional<std::filesystem::path>> runIfNeeded(VaultDatabase database,
                                                                  std::shared_ptr<const SecureBytes> password,
                                                                  std::filesystem::path folder,
                                                                  std::chrono::system_clock::time_point date,
                                                                  std::int64_t memKiB);

}  // namespace orrindel::VaultAutoBackup
