/*
 * Checks how the key types already known for a host become the comma-separated order of algorithms
 * to ask for.
 */
#include <SSHEngine/HostKeyAlgorithms.hpp>

#include <gtest/gtest.h>

namespace orrindel {
namespace {

TEST(HostKeyAlgorithmsTest, KnownTypesComeFirstThenTheRestOnce)
{
    EXPECT_EQ(hostKeyAlgorithmPreference({}), "");
    EXPECT_EQ(hostKeyAlgorithmPreference({"sk-unknown"}), "");
    EXPECT_EQ(hostKeyAlgorithmPreference({"ecdsa-sha2-nistp256"}),
              "ecdsa-sha2-nistp256,ssh-ed25519,ecdsa-sha2-nistp521,ecdsa-sha2-nistp384,rsa-sha2-512,rsa-sha2-256");
    // ssh-rsa stands for two signature algorithms, and ssh-ed25519 leads although it is given
    // last.
    EXPECT_EQ(hostKeyAlgorithmPreference({"ssh-rsa", "ssh-ed25519"}),
              "ssh-ed25519,rsa-sha2-512,rsa-sha2-256,ecdsa-sha2-nistp521,ecdsa-sha2-nistp384,ecdsa-sha2-nistp256");
}

}  // namespace
}  // namespace orrindel
