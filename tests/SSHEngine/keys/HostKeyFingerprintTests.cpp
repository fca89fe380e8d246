/*
 * Checks that a host key fingerprint is the SHA-256 digest in unpadded Base64 behind a fixed
 * prefix.
 */
#include <SSHEngine/keys/HostKeyFingerprint.hpp>

#include <gtest/gtest.h>

namespace orrindel {
namespace {

TEST(HostKeyFingerprintTest, IsSha256InUnpaddedBase64) {
    // SHA-256 of nothing.
    EXPECT_EQ(HostKeyFingerprint::sha256({}), "SHA256:47DEQpj8HBSa+/TImW+5JCeuQeRkm5NMpJWZG3hSuFU");
    for (std::size_t size : {1u, 51u, 300u}) {
        const auto fingerprint = HostKeyFingerprint::sha256(Bytes(size, 0xAB));
        // 32 digest bytes take 43 Base64 characters without padding, plus 7 for the prefix.
        EXPECT_EQ(fingerprint.size(), 50u);
        EXPECT_TRUE(fingerprint.starts_with("SHA256:"));
        EXPECT_EQ(fingerprint.find('='), std::string::npos);
    }
}

}  // namespace
}  // namespace orrindel
