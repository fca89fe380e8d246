/*
 * Makes the key files for the key tests by running ssh-keygen, and offers small file and text
 * helpers. keygenKey creates a key on the first request for its label and returns the stored one
 * afterwards, so tests share the cost of slow key derivation. Keys and scratch folders live under
 * one temporary folder that lasts as long as the process.
 */
#include "KeygenKeys.hpp"

#include <tests/fixtures/RunProcess.hpp>
#include <tests/fixtures/TempDir.hpp>

#include <fstream>
#include <map>
#include <mutex>
#include <sstream>
#include <stdexcept>

namespace orrindel::test {

namespace {

fixtures::TempDir& keyFolder() {
    // Created on first use, and destroyed with the other static objects when the process exits.
    static fixtures::TempDir folder("orrindel-keys-");
    return folder;
}

}  // namespace

std::string runKeygen(const std::vector<std::string>& arguments) {
    std::vector<std::string> argv{"ssh-keygen"};
    argv.insert(argv.end(), arguments.begin(), arguments.end());
    const auto result = fixtures::runProcess(argv);
    if (result.exitCode != 0) {
        std::string command;
        for (const auto& argument : argv) {
            command += argument + " ";
        }
        throw std::runtime_error(command + "failed: " + fixtures::describe(result));
    }
    return result.out;
}

// The label alone identifies a key: a second spec with the same label gets the first key, whatever
// its arguments. The returned reference stays valid because map entries do not move and none is
// erased.
const KeygenKey& keygenKey(const KeySpec& spec) {
    static std::mutex mutex;
    static std::map<std::string, KeygenKey> made;
    // Held while ssh-keygen runs, so two threads asking for the same label cannot both write its
    // file.
    const std::lock_guard lock(mutex);
    if (const auto found = made.find(spec.label); found != made.end()) {
        return found->second;
    }
    KeygenKey key;
    key.privateKey = keyFolder() / spec.label;
    key.publicKey = key.privateKey.string() + ".pub";
    // An empty passphrase after -N writes the key unencrypted and also keeps ssh-keygen from
    // prompting for one.
    std::vector<std::string> arguments{"-q", "-C", spec.label + "@test", "-N", spec.encrypted ? keyPassphrase : "",
                                       "-f", key.privateKey.string()};
    arguments.insert(arguments.end(), spec.arguments.begin(), spec.arguments.end());
    runKeygen(arguments);
    // Replaces the mode with exactly 0600.
    std::filesystem::permissions(key.privateKey,
                                 std::filesystem::perms::owner_read | std::filesystem::perms::owner_write,
                                 std::filesystem::perm_options::replace);
    key.text = readFile(key.privateKey);
    // Stored last, so a step that throws leaves no half-made key in the map.
    return made.emplace(spec.label, std::move(key)).first->second;
}

// Drops the comment of a public key line: \"ssh-ed25519 AAAA me@test\" becomes \"ssh-ed25519
// AAAA\".
std::string firstTwoFields(const std::string& line) {
    std::istringstream fields(line);
    std::string first;
    std::string second;
    fields >> first >> second;
    return first + " " + second;
}

std::string secondField(const std::string& line) {
    std::istringstream fields(line);
    std::string first;
    std::string second;
    fields >> first >> second;
    return second;
}

std::string readFile(const std::filesystem::path& path) {
    std::ifstream file(path, std::ios::binary);
    if (!file) {
        throw std::runtime_error("cannot read " + path.string());
    }
    return {std::istreambuf_iterator<char>(file), std::istreambuf_iterator<char>()};
}

void writeFile(const std::filesystem::path& path, const std::string& contents) {
    std::ofstream file(path, std::ios::binary | std::ios::trunc);
    file << contents;
    // A failed open leaves the stream in a failed state through the write, so this check reports
    // it too.
    if (!file) {
        throw std::runtime_error("cannot write " + path.string());
    }
}

std::filesystem::path scratchFolder(const std::string& name) {
    const auto folder = keyFolder() / ("scratch-" + name);
    // An existing folder is no error, so the same name gives the same folder with its earlier
    // contents.
    std::filesystem::create_directory(folder);
    return folder;
}

// Labels follow the arguments: \"p256-aes192ctr-16\" is ECDSA with 256 bits, cipher aes192-ctr and
// 16 rounds. The flag must agree with the cipher, since it decides whether a passphrase is set.
const std::vector<KeySpec>& acceptedKeySpecs() {
    static const std::vector<KeySpec> specs = {
        {"ed25519-plain", {"-t", "ed25519"}, false},
        {"p256-plain", {"-t", "ecdsa", "-b", "256"}, false},
        {"p384-plain", {"-t", "ecdsa", "-b", "384"}, false},
        {"p521-plain", {"-t", "ecdsa", "-b", "521"}, false},
        {"ed25519-aes256ctr-16", {"-t", "ed25519", "-Z", "aes256-ctr", "-a", "16"}, true},
        {"p256-aes192ctr-16", {"-t", "ecdsa", "-b", "256", "-Z", "aes192-ctr", "-a", "16"}, true},
        {"p384-aes128ctr-1", {"-t", "ecdsa", "-b", "384", "-Z", "aes128-ctr", "-a", "1"}, true},
        {"p521-aes256cbc-16", {"-t", "ecdsa", "-b", "521", "-Z", "aes256-cbc", "-a", "16"}, true},
        {"ed25519-aes128cbc-1", {"-t", "ed25519", "-Z", "aes128-cbc", "-a", "1"}, true},
        {"p256-aes256ctr-64", {"-t", "ecdsa", "-b", "256", "-Z", "aes256-ctr", "-a", "64"}, true},
    };
    return specs;
}

}  // namespace orrindel::test
