// Makes sure the local account for password logins exists and prints its
// name and password, one a line, for end-to-end runs (needs root).
#include <tests/fixtures/TestAccount.hpp>

#include <cstdio>
#include <exception>

int main() {
    try {
        const auto account = orrindel::fixtures::ensureTestAccount();
        std::printf("%s\n%s\n", account.name.c_str(), account.password.c_str());
        return 0;
    } catch (const std::exception& error) {
        std::fprintf(stderr, "test-account: %s\n", error.what());
        return 1;
    }
}
