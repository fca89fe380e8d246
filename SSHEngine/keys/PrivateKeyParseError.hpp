#pragma once

#include <exception>
#include <ostream>
#include <string>

namespace orrindel {

// Why a private key or certificate text could not be read. Callers tell
// wrongPassphrase and encryptedKeyUnsupported apart from every other case.
class PrivateKeyParseError final : public std::exception {
public:
    enum class Kind {
        unsupportedKeyType,  // text(): the key type
        malformed,           // text(): a fixed detail
        unsupportedFormat,
        encryptedKeyUnsupported,
        passphraseRequired,
        wrongPassphrase,
    };

    static PrivateKeyParseError unsupportedKeyType(std::string keyType);
    static PrivateKeyParseError malformed(std::string detail);
    static PrivateKeyParseError unsupportedFormat();
    static PrivateKeyParseError encryptedKeyUnsupported();
    static PrivateKeyParseError passphraseRequired();
    static PrivateKeyParseError wrongPassphrase();

    Kind kind() const noexcept { return kind_; }
    // The key type or the detail; empty for the cases without one.
    const std::string& text() const noexcept { return text_; }
    const char* what() const noexcept override { return description_.c_str(); }

    friend bool operator==(const PrivateKeyParseError& a, const PrivateKeyParseError& b) noexcept {
        return a.kind_ == b.kind_ && a.text_ == b.text_;
    }
    friend std::ostream& operator<<(std::ostream& out, const PrivateKeyParseError& error) {
        return out << error.what();
    }

private:
    PrivateKeyParseError(Kind kind, std::string text);

    Kind kind_;
    std::string text_;
    std::string description_;
};

}  // namespace orrindel
