#pragma once

#include <vault-store/VaultDatabase.hpp>

#include <VaultCore/KeyslotFile.hpp>
#include <VaultCore/SecureBytes.hpp>

#include <chrono>
#include <cstdint>
#include <filesystem>
#include <functional>
#include <optional>
#include <string>
#include <string_view>
#include <system_error>

namespace orrindel {

// The new keyslot could not be written. Told apart from a wrong password
// (an answer, not an error) and from a keyslot that cannot be read.
class KeyslotWriteError : public std::system_error {
public:
    explicit KeyslotWriteError(const std::system_error& cause)
        : std::system_error(cause.code(), "cannot write the keyslot") {}
};

// The life of the encrypted store in a support directory the caller names:
// "keyslot.json" (the master key sealed under the master password) and
// "vault.db" (the database, encrypted with the master key). No state of its
// own; one caller at a time. Every call blocks (key derivation, opening and
// migrating the database): the application runs them on its main thread.
//
// The directory is created 0700 and both files 0600. Failures are thrown as
// std::system_error (files), DecodingError (a keyslot that is no keyslot) or
// DatabaseError; a wrong password is an answer, never an error.
//
// Passwords are typed text: what they seal is sealed under their NFC form, and
// what opens with one tries that form first and then the bytes as typed
// (PasswordForms), so the same password in another Unicode form still opens.
namespace VaultAccount {

std::filesystem::path keyslotURL(const std::filesystem::path& directory);
std::filesystem::path databaseURL(const std::filesystem::path& directory);

// True when "keyslot.json" exists; the database is not looked at.
bool exists(const std::filesystem::path& directory);

// A new store: a new master key sealed under password into "keyslot.json",
// then a new, migrated "vault.db" holding the install identifier. With
// calibrate the memory cost is measured on this machine and memKiB ignored.
// Refuses (EEXIST) a directory that already holds "keyslot.json": its key
// would be lost. A database without a keyslot (a store half reset) is moved
// aside, with its journal files, under a timestamped name before anything is
// written; nothing is deleted. A failure to write the keyslot throws
// KeyslotWriteError.
VaultDatabase create(std::string_view password, const std::filesystem::path& directory, std::int64_t memKiB,
                     bool calibrate);

// The open database, or nothing when password does not unwrap the keyslot.
// A missing "vault.db" is created empty and migrated.
std::optional<VaultDatabase> unlock(std::string_view password, const std::filesystem::path& directory);

// The master key, or nothing when password does not unwrap the keyslot.
// Reads "keyslot.json" only.
std::optional<SecureBytes> unwrapMasterKey(std::string_view password, const std::filesystem::path& directory);

// The database opened with a key already in hand; nothing on any failure.
std::optional<VaultDatabase> open(const SecureBytes& masterKey, const std::filesystem::path& directory) noexcept;

// Seals the same master key under newPassword: true once the new keyslot is
// in place, false (nothing written) when oldPassword does not unwrap the
// keyslot. The database is not touched. A failure to write the new keyslot
// throws KeyslotWriteError; the old keyslot is then still in place.
bool changePassword(std::string_view oldPassword, std::string_view newPassword,
                    const std::filesystem::path& directory, std::int64_t memKiB, bool keepMemKiB);

// Removes "keyslot.json", then "vault.db" and its journal files ("-journal",
// "-wal", "-shm"), each when present; nothing else in the directory. Throws
// at the first file that cannot be removed, or that is still there after its
// removal; the files after it are not attempted.
void reset(const std::filesystem::path& directory);

// Removes the temporary files of keyslot writes that never finished (their
// process was killed); nothing else. Call only while no write can run: at
// start, holding the support directory's instance lock.
void removeUnfinishedWrites(const std::filesystem::path& directory) noexcept;

// Writes file to "keyslot.json" atomically (0600); throws KeyslotWriteError.
void writeKeyslot(const KeyslotFile& file, const std::filesystem::path& directory);

// Records installId under "install_id" in the meta table.
void storeInstallId(const VaultDatabase& database, const std::string& installId);

namespace detail {

// The operations' contact with the world, replaceable so tests can make each
// step fail where file modes cannot (tests run as root).
struct Environment {
    std::function<void(const std::filesystem::path& path, const KeyslotFile& file)> writeKeyslotFile =
        [](const std::filesystem::path& path, const KeyslotFile& file) { orrindel::writeKeyslotFile(path, file); };
    std::function<VaultDatabase(const std::filesystem::path& path, const SecureBytes& key)> openDatabase =
        [](const std::filesystem::path& path, const SecureBytes& key) { return VaultDatabase(path, key); };
    std::function<std::chrono::system_clock::time_point()> now = [] { return std::chrono::system_clock::now(); };
};

VaultDatabase createWith(const Environment& environment, std::string_view password,
                         const std::filesystem::path& directory, std::int64_t memKiB, bool calibrate);
std::optional<VaultDatabase> unlockWith(const Environment& environment, std::string_view password,
                                        const std::filesystem::path& directory);
bool changePasswordWith(const Environment& environment, std::string_view oldPassword, std::string_view newPassword,
                        const std::filesystem::path& directory, std::int64_t memKiB, bool keepMemKiB);

}  // namespace detail
}  // namespace VaultAccount
}  // namespace orrindel
