#include <SSHEngine/keys/SSHKeyDiscovery.hpp>

#include "KeygenKeys.hpp"

#include <SSHEngine/keys/SSHPrivateKeyImporter.hpp>

#include <sys/stat.h>

#include <gtest/gtest.h>

namespace orrindel {
namespace {

using test::KeySpec;
using test::keygenKey;
using Status = DiscoveredKey::Status;

TEST(SSHKeyDiscoveryTest, ListsOnlyOpenSSHKeysInNameOrder) {
    const auto folder = test::scratchFolder("discovery");
    const auto& ed25519 = keygenKey({"ed25519-plain", {"-t", "ed25519"}, false});
    const auto& p384 = keygenKey({"p384-plain", {"-t", "ecdsa", "-b", "384"}, false});
    const auto& encrypted = keygenKey({"ed25519-aes256ctr-16", {"-t", "ed25519", "-Z", "aes256-ctr", "-a", "16"}, true});
    const auto& pem = keygenKey({"p256-pem", {"-t", "ecdsa", "-b", "256", "-m", "PEM"}, false});
    const auto& rsa = keygenKey({"rsa-plain", {"-t", "rsa", "-b", "1024"}, false});

    const auto put = [&](const std::string& name, const std::string& contents) {
        test::writeFile(folder / name, contents);
    };
    put("id_ed25519", ed25519.text);
    put("id_ed25519.pub", ed25519.text);  // judged by name, not content
    put("Zeta", p384.text);
    put("encrypted", encrypted.text);
    put("pem", pem.text);
    put("rsa", rsa.text);
    put("known_hosts", ed25519.text);
    put("config", ed25519.text);
    put("authorized_keys", ed25519.text);
    put(".hidden", ed25519.text);
    put("not-utf8", "\xFF PRIVATE KEY\n" + ed25519.text);
    put("notes", "no key here\n");
    // Beyond the size limit although the key in it would read.
    put("huge", ed25519.text + std::string(SSHKeyDiscovery::maxKeyFileSize, '\n'));
    std::filesystem::create_directory(folder / "sub");
    put("sub/id_ed25519", ed25519.text);
    std::filesystem::create_symlink(folder / "id_ed25519", folder / "link");
    std::filesystem::create_directory_symlink(folder / "sub", folder / "linked-folder");
    std::filesystem::create_symlink(folder / "missing", folder / "dangling");
    ASSERT_EQ(::mkfifo((folder / "fifo").c_str(), 0600), 0);  // must not block the scan

    const auto ed25519Line = SSHPrivateKeyImporter::inspect(ed25519.text).openSSHPublicKey;
    const auto p384Line = SSHPrivateKeyImporter::inspect(p384.text).openSSHPublicKey;
    const std::vector<DiscoveredKey> expected = {
        {folder / "Zeta", "Zeta", Status::importable, p384Line, "ecdsa-sha2-nistp384"},
        {folder / "encrypted", "encrypted", Status::encrypted, std::nullopt, std::nullopt},
        {folder / "id_ed25519", "id_ed25519", Status::importable, ed25519Line, "ssh-ed25519"},
        {folder / "link", "link", Status::importable, ed25519Line, "ssh-ed25519"},
    };
    EXPECT_EQ(SSHKeyDiscovery::scan(folder), expected);
}

TEST(SSHKeyDiscoveryTest, FolderThatCannotBeListedGivesNothing) {
    const auto folder = test::scratchFolder("unlistable");
    EXPECT_TRUE(SSHKeyDiscovery::scan(folder / "does-not-exist").empty());
    test::writeFile(folder / "file", "-----BEGIN OPENSSH PRIVATE KEY-----\n");
    EXPECT_TRUE(SSHKeyDiscovery::scan(folder / "file").empty());
}

}  // namespace
}  // namespace orrindel
