#pragma once

#include <VaultCore/Crypto.hpp>
#include <VaultCore/Kdf.hpp>
#include <VaultCore/Keyslot.hpp>

#include <functional>

namespace orrindel::Keyslot::detail {

// What keyslot creation draws on, replaceable so tests can reach the
// calibration path cheaply and the fatal stops that real primitives never
// trigger.
struct Primitives {
    std::function<std::int64_t(double targetMs)> calibrate = [](double targetMs) { return Kdf::calibrate(targetMs); };
    std::function<std::optional<SecureBytes>(ByteView password, ByteView salt, std::int64_t opsLimit,
                                             std::int64_t memLimitBytes, std::int64_t outputLength)>
        derive = &Kdf::derive;
    std::function<std::optional<Crypto::Sealed>(ByteView plainText, const SecureBytes& key)> seal =
        [](ByteView plainText, const SecureBytes& key) { return Crypto::seal(plainText, key); };
};

NewKeyslot createWith(const Primitives& primitives, std::string_view password, std::int64_t memKiB, bool calibrate,
                      std::chrono::system_clock::time_point createdAt);

}  // namespace orrindel::Keyslot::detail
