// Decrypting a passphrase-protected OpenSSH key: our importer against
// `ssh-keygen -y -P … -f …` on the same key file, at 16 and 64 bcrypt rounds,
// in interleaved rounds. The reference is ssh-keygen's time less its start-up
// (`ssh-keygen -y` on an unencrypted key, which needs no derivation, timed in
// the same rounds): medians of each.

#include "BenchRounds.hpp"

#include <SSHEngine/keys/SSHPrivateKeyImporter.hpp>

#include <fcntl.h>
#include <spawn.h>
#include <sys/wait.h>
#include <unistd.h>

#include <chrono>
#include <cstdio>
#include <cstdlib>
#include <filesystem>
#include <fstream>
#include <functional>
#include <iterator>
#include <stdexcept>
#include <string>
#include <vector>

// Times our importer in process and ssh-keygen as a child process on the same encrypted ed25519
// keys. main makes a scratch Folder, one unencrypted key and one key for each Case, then gathers
// three series of times and prints their medians and a ratio. run launches every ssh-keygen and
// turns a failure into an exception, which main reports after the Folder has been destroyed, so
// the keys are removed on that path too.
extern char** environ;

namespace {

constexpr const char* passphrase = "bench passphrase";

// Finds the program through PATH and waits for it to end. It needs at least two arguments, as the
// error text names the first two; the rest, which may hold the passphrase, is left out.
void run(const std::vector<std::string>& arguments) {
    std::vector<char*> argv;
    for (const auto& argument : arguments) {
        // The pointers refer to the caller's strings, which outlive the call. posix_spawnp wants
        // char* but does not change the text.
        argv.push_back(const_cast<char*>(argument.c_str()));
    }
    argv.push_back(nullptr);
    posix_spawn_file_actions_t actions;
    posix_spawn_file_actions_init(&actions);
    // With no input to read, ssh-keygen cannot stop at a question. Its output is dropped to keep
    // keys out of the figures, while its errors still reach the terminal.
    posix_spawn_file_actions_addopen(&actions, STDIN_FILENO, "/dev/null", O_RDONLY, 0);
    posix_spawn_file_actions_addopen(&actions, STDOUT_FILENO, "/dev/null", O_WRONLY, 0);
    pid_t pid = 0;
    const int spawned = posix_spawnp(&pid, argv[0], &actions, nullptr, argv.data(), environ);
    posix_spawn_file_actions_destroy(&actions);
    int status = 0;
    // The order matters: if the spawn failed, pid may still be 0, and waitpid would then wait for
    // any child in the process group. The exit status has a meaning only after WIFEXITED.
    if (spawned != 0 || waitpid(pid, &status, 0) != pid || !WIFEXITED(status) || WEXITSTATUS(status) != 0) {
        throw std::runtime_error(arguments[0] + " " + arguments[1] + " … failed");
    }
}

double millisecondsOf(const std::function<void()>& body) {
    const auto start = std::chrono::steady_clock::now();
    body();
    return std::chrono::duration<double, std::milli>(std::chrono::steady_clock::now() - start).count();
}

std::string readFile(const std::filesystem::path& path) {
    std::ifstream file(path);
    return {std::istreambuf_iterator<char>(file), std::istreambuf_iterator<char>()};
}

// Owns the directory: the destructor removes it with all the keys in it.
struct Folder {
    std::filesystem::path path;
    Folder() {
        std::string pattern = (std::filesystem::temp_directory_path() / "orrindel-bench-XXXXXX").string();
        // mkdtemp writes the chosen name over the six X, so it needs a writable string, and the
        // path is read back from it.
        if (mkdtemp(pattern.data()) == nullptr) {
            throw std::runtime_error("mkdtemp failed");
        }
        path = pattern;
    }
    ~Folder() { std::filesystem::remove_all(path); }
};

std::filesystem::path makeKey(const Folder& folder, const std::string& name, const std::string& keyPassphrase,
                              const std::string& cipher, const std::string& rounds) {
    const auto path = folder.path / name;
    // -a sets the bcrypt rounds. An empty passphrase gives an unencrypted key, for which cipher
    // and rounds make no difference.
    run({"ssh-keygen", "-q", "-t", "ed25519", "-Z", cipher, "-a", rounds, "-N", keyPassphrase, "-C", name, "-f",
         path.string()});
    return path;
}

struct Case {
    // Serves as the ratio line's name and as the key's file name, so it must differ between cases
    // and from "plain": ssh-keygen asks before it overwrites a file, and here it gets no answer.
    const char* name;
    const char* cipher;
    const char* rounds;
    int runs;
};

// aes256-ctr (ssh-keygen's default) derives 48 bytes: two independent
// bcrypt blocks. aes128-ctr derives 32 bytes: a single block, which gives
// no room to overlap work.
constexpr Case cases[] = {
    {"key-decrypt-16", "aes256-ctr", "16", 7},
    {"key-decrypt-64", "aes256-ctr", "64", 3},
    {"key-decrypt-16-aes128", "aes128-ctr", "16", 7},
};

}  // namespace

int main() {
    try {
        const Folder folder;
        const auto plainKey = makeKey(folder, "plain", "", "aes256-ctr", "16");
        for (const auto& [name, cipher, rounds, runs] : cases) {
            const auto key = makeKey(folder, name, passphrase, cipher, rounds);
            const std::string text = readFile(key);
            // Checks the passphrase works before anything is timed.
            orrindel::SSHPrivateKeyImporter::parse(text, passphrase);

            std::vector<double> ours, keygen, startup;
            orrindel::bench::interleave(
                runs,
                [&](int) {
                    // The text was read beforehand, so only parsing and decryption are timed.
                    ours.push_back(millisecondsOf([&] { orrindel::SSHPrivateKeyImporter::parse(text, passphrase); }));
                },
                [&](int) {
                    keygen.push_back(
                        millisecondsOf([&] { run({"ssh-keygen", "-y", "-P", passphrase, "-f", key.string()}); }));
                    // Taken in the same turn as the run above, so a change in the machine's load
                    // falls on both series.
                    startup.push_back(millisecondsOf([&] { run({"ssh-keygen", "-y", "-f", plainKey.string()}); }));
                });
            const double oursMedian = orrindel::bench::median(ours);
            const double keygenMedian = orrindel::bench::median(keygen);
            const double startupMedian = orrindel::bench::median(startup);
            // If the medians are 180 ms and 5 ms, the derivation and decryption count as 175 ms.
            const double reference = keygenMedian - startupMedian;
            std::printf("%s (ed25519, %s, %s rounds, median of %d): ours %.1f ms, ssh-keygen -y %.1f ms "
                        "(%.1f ms less %.1f ms of start-up)\n",
                        name, cipher, rounds, runs, oursMedian, reference, keygenMedian, startupMedian);
            orrindel::bench::printRatio(name, oursMedian, reference, "ms", orrindel::bench::Better::lower);
        }
    } catch (const std::exception& error) {
        std::fprintf(stderr, "key_decrypt_bench: %s\n", error.what());
        return 1;
    }
    return 0;
}
