#pragma once

#include <filesystem>
#include <optional>
#include <ostream>
#include <string>
#include <vector>

// Key files written by ssh-keygen at test time, each made once per process
// in one private folder and shared by the key tests.
namespace orrindel::test {

inline constexpr const char* keyPassphrase = "correct horse";

struct KeySpec {
    std::string label;                  // unique; names the file
    std::vector<std::string> arguments; // ssh-keygen arguments for type, cipher, rounds, format
    bool encrypted = false;             // written with keyPassphrase

    friend std::ostream& operator<<(std::ostream& out, const KeySpec& spec) { return out << spec.label; }
};

struct KeygenKey {
    std::filesystem::path privateKey;  // mode 0600
    std::filesystem::path publicKey;
    std::string text;                  // the private key file
};

const KeygenKey& keygenKey(const KeySpec& spec);

// Runs ssh-keygen with arguments and returns its standard output; fails the
// test (by throwing) when it exits with an error.
std::string runKeygen(const std::vector<std::string>& arguments);

// The first two space-separated fields of a line.
std::string firstTwoFields(const std::string& line);
std::string secondField(const std::string& line);

std::string readFile(const std::filesystem::path& path);
void writeFile(const std::filesystem::path& path, const std::string& contents);

// A private folder for one test, removed at the end of the process.
std::filesystem::path scratchFolder(const std::string& name);

// The keys every importer path must accept: every supported type,
// unencrypted and under every supported cipher, at 1, 16 and 64 rounds.
const std::vector<KeySpec>& acceptedKeySpecs();

}  // namespace orrindel::test
