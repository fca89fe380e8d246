#pragma once

#include <vault-format/VaultPayload.hpp>

namespace orrindel::testing {

// A payload with every row kind, non-ASCII and JSON-special text, and both
// absent and empty optionals. The committed golden file was sealed from
// exactly this payload: changing it breaks that test, by design.
inline VaultPayload samplePayload() {
    VaultPayload payload;
    payload.schemaVersion = 1;
    payload.installId = "6F1C2A9E-3B4D-4E5F-8A7B-1C2D3E4F5A6B";
    payload.vaults = {
        {"V-1", "Zażółć gęślą jaźń ✓", VaultColor::purple, 0, "2024-03-05T14:07:09.250Z", "2024-03-06T08:00:00.000Z"},
        {"V-2", "", VaultColor::gray, -3, "2024-03-05T14:07:10.000Z", "2024-03-05T14:07:10.000Z"},
    };
    payload.identities = {
        {"I-1", "deploy", "déployeur", AuthMethod::key, "K-1", "pa/ss\"wörd\\\n", "2024-03-05T14:08:00.000Z",
         "2024-03-05T14:08:00.000Z"},
        {"I-2", "ask me", "root", AuthMethod::prompt, std::nullopt, std::nullopt, "2024-03-05T14:08:01.000Z",
         "2024-03-05T14:08:01.000Z"},
        {"I-3", "empty password", "guest", AuthMethod::password, std::nullopt, "", "2024-03-05T14:08:02.000Z",
         "2024-03-05T14:08:02.000Z"},
    };
    payload.keys = {
        {"K-1", "laptop ed25519", KeyType::ed25519,
         "-----BEGIN OPENSSH PRIVATE KEY-----\nb3BlbnNzaC1rZXktdjEAAAAA\n-----END OPENSSH PRIVATE KEY-----\n",
         "ssh-ed25519 AAAAC3NzaC1lZDI1NTE5AAAAIB+/= me@host", "secret ✓", PassphrasePolicy::stored,
         "ssh-ed25519-cert-v01@openssh.com AAAA+/==", "2024-03-05T14:07:30.000Z", "2024-03-05T14:07:30.000Z"},
        {"K-2", "rsa", KeyType::rsa4096, "-----BEGIN RSA PRIVATE KEY-----\n", "ssh-rsa AAAA", std::nullopt,
         PassphrasePolicy::none, std::nullopt, "2024-03-05T14:07:31.000Z", "2024-03-05T14:07:31.000Z"},
    };
    payload.hosts = {
        {"H-1", "V-1", "web ☁ prod", ConnType::ssh, "web.example.org", 22, "I-1", "H-2", "G-2", "cd /srv/app\nls -la",
         {"prod", "ünïcode/tag", ""}, 1, "2024-03-05T14:09:00.000Z", "2024-03-06T10:11:12.123Z"},
        {"H-2", "V-1", "bastion", ConnType::ssh, "10.0.0.1", 2222, std::nullopt, std::nullopt, std::nullopt,
         std::nullopt, {}, 0, "2024-03-05T14:09:01.000Z", "2024-03-05T14:09:01.000Z"},
        {"H-3", "V-2", "router", ConnType::telnet, "192.168.1.1", 23, "I-2", std::nullopt, std::nullopt, "", {}, 2,
         "2024-03-05T14:09:02.000Z", "2024-03-05T14:09:02.000Z"},
    };
    payload.forwardingRules = {
        {"R-1", "H-1", ForwardingType::local, "127.0.0.1", 8080, "localhost", 80, true, "2024-03-05T14:10:00.000Z",
         "2024-03-05T14:10:00.000Z"},
        {"R-2", "H-2", ForwardingType::dynamic, "::1", 1080, std::nullopt, std::nullopt, false,
         "2024-03-05T14:10:01.000Z", "2024-03-05T14:10:01.000Z"},
    };
    payload.knownHosts = {
        {"KH-1", "web.example.org", 22, "ssh-ed25519", "SHA256:abc+/def", "AAAAC3NzaC1lZDI1NTE5AAAAIB+/",
         "2024-03-05T14:09:30Z"},
    };
    payload.tombstones = {
        {"host", "H-9", "2024-03-04T00:00:00.000Z"},
        {"known_host", "KH-9", "2024-03-04T00:00:01.000Z"},
    };
    payload.settings = {
        {"terminal.fontSize", std::int64_t{13}},
        {"terminal.lineSpacing", 1.25},
        {"theme", std::string("Solarisé/dark")},
        {"cursorBlink", true},
    };
    payload.groups = {
        {"G-1", "V-1", std::nullopt, "Servers", 0, "2024-03-05T14:08:30.000Z", "2024-03-05T14:08:30.000Z"},
        {"G-2", "V-1", "G-1", "Web ✓", 1, "2024-03-05T14:08:31.000Z", "2024-03-05T14:08:31.000Z"},
    };
    return payload;
}

}  // namespace orrindel::testing
