// read-exchange-file: opens an exchange file with its passphrase, for
// end-to-end runs, and prints what it holds.
//
//   read-exchange-file FILE PASSPHRASE
//
// Prints one line per host ("host <label> <address>:<port>"), then one line
// with the envelope's exportedAt. The passphrase is tried as the
// application opens files: its NFC form, then as typed. Exit status 1, with
// the codec's or the system's message, when the file does not open.

#include <vault-store/exchange/ExchangeFile.hpp>

#include <vault-format/VaultFormatCodec.hpp>

#include <VaultCore/PasswordForms.hpp>

#include <cstdio>
#include <exception>
#include <optional>

int main(int argc, char** argv) {
    using namespace orrindel;
    if (argc != 3) {
        std::fprintf(stderr, "usage: read-exchange-file FILE PASSPHRASE\n");
        return 2;
    }
    try {
        const VaultEnvelope envelope = ExchangeFile::readEnvelope(argv[1]);
        std::optional<VaultPayload> payload;
        std::exception_ptr failure;
        for (const SecureBytes& form : PasswordForms::opening(argv[2])) {
            try {
                payload = VaultFormatCodec::open(envelope, PasswordForms::text(form));
                break;
            } catch (...) {
                failure = std::current_exception();
            }
        }
        if (!payload) std::rethrow_exception(failure);
        for (const auto& host : payload->hosts) {
            std::printf("host %s %s:%lld\n", host.label.c_str(), host.address.c_str(),
                        static_cast<long long>(host.port));
        }
        std::printf("exportedAt %s\n", envelope.exportedAt.c_str());
        return 0;
    } catch (const std::exception& error) {
        std::fprintf(stderr, "read-exchange-file: %s\n", error.what());
        return 1;
    }
}
