/*
 * Derives keys with libsodium's Argon2id and picks a memory cost by timing it. derive checks its
 * arguments, then lets the library write into guarded memory. The one-argument calibrate supplies
 * a real timed derivation to the two-argument one, which holds the search and can run with any
 * timing function.
 */
#include <VaultCore/Kdf.hpp>

#include <VaultCore/Crypto.hpp>
#include <VaultCore/detail/SecureBytesWriter.hpp>
#include <VaultCore/detail/Sodium.hpp>

#include <sodium.h>

#include <algorithm>
#include <chrono>

namespace orrindel::Kdf {

// Both ends are inclusive: 16 iterations with 1048576 KiB pass, 17 iterations do not.
bool storedCostWithinBounds(std::int64_t iterations, std::int64_t memKiB) noexcept {
    return iterations >= minStoredIterations && iterations <= maxStoredIterations && memKiB >= minStoredMemKiB &&
           memKiB <= maxStoredMemKiB;
}

std::optional<SecureBytes> derive(ByteView password, ByteView salt, std::int64_t opsLimit,
                                  std::int64_t memLimitBytes, std::int64_t outputLength) {
    detail::ensureSodiumReady();
    // Negative values must go before the casts to unsigned below, where -1 would become an
    // enormous cost or length.
    if (salt.size() != saltLength || opsLimit < 0 || memLimitBytes < 0 || outputLength < 0) {
        return std::nullopt;
    }
    // Refused here rather than by the library so an absurd length never
    // reaches the guarded allocator, which would stop the program.
    const auto length = static_cast<unsigned long long>(outputLength);
    if (length < crypto_pwhash_BYTES_MIN || length > crypto_pwhash_BYTES_MAX) {
        return std::nullopt;
    }
    SecureBytes key(static_cast<std::size_t>(length));
    const int result = crypto_pwhash(SecureBytesWriter::data(key), length,
                                     reinterpret_cast<const char*>(password.data()), password.size(), salt.data(),
                                     static_cast<unsigned long long>(opsLimit), static_cast<std::size_t>(memLimitBytes),
                                     crypto_pwhash_ALG_ARGON2ID13);
    if (result != 0) {
        return std::nullopt;
    }
    return key;
}

std::int64_t calibrate(double targetMs) {
    // Throwaway input: the key derived from it is timed and then dropped.
    const Bytes password = Crypto::random(16);
    const Bytes salt = Crypto::random(saltLength);
    return calibrate(targetMs, [&](std::int64_t memKiB) -> std::optional<double> {
        const auto start = std::chrono::steady_clock::now();
        const auto key = derive(password, salt, iterations, memKiB * 1024, keyLength);
        const auto elapsed = std::chrono::steady_clock::now() - start;
        if (!key) {
            return std::nullopt;
        }
        return std::chrono::duration<double, std::milli>(elapsed).count();
    });
}

std::int64_t calibrate(double targetMs, const TimedDerivation& timedDerivation) {
    std::int64_t lastSucceeded = smallestMemKiB;
    // The cost doubles through 65536, 131072 and 262144. With a target of 250 ms and timings of 90
    // and 180 ms, the third cost is returned if it succeeds, however long it takes; if it fails,
    // lastSucceeded gives 131072.
    for (std::int64_t memKiB = smallestMemKiB;; memKiB = std::min(memKiB * 2, largestMemKiB)) {
        const auto durationMs = timedDerivation(memKiB);
        if (!durationMs) {
            return lastSucceeded;
        }
        if (*durationMs >= targetMs || memKiB == largestMemKiB) {
            return memKiB;
        }
        lastSucceeded = memKiB;
    }
}

}  // namespace orrindel::Kdf
