#include <SSHEngine/keys/OpenSSHKeyWriter.hpp>

#include <SSHEngine/keys/OpenSSHKeyContainer.hpp>
#include <SSHEngine/keys/SSHWire.hpp>
#include <VaultCore/Crypto.hpp>

#include <sodium.h>

#include <algorithm>

namespace orrindel::OpenSSHKeyWriter {

namespace {

constexpr std::size_t unencryptedBlockLength = 8;

std::uint32_t randomCheckInteger() {
    const Bytes random = Crypto::random(8);
    return (std::uint32_t{random[0]} << 24) | (std::uint32_t{random[1]} << 16) | (std::uint32_t{random[2]} << 8) |
           std::uint32_t{random[3]};
}

template <class Buffer>
void appendLine(Buffer& out, std::string_view line) {
    out.insert(out.end(), line.begin(), line.end());
    out.push_back('\n');
}

}  // namespace

GuardedBytes privateKeyFields(const SSHPrivateKey& key) {
    const ByteView secret(key.secret().ptr(), key.secret().count());
    GuardedBytes fields;
    fields.reserve(secret.size() + key.publicBlob().size() + 64);
    appendString(fields, sshKeyTypeName(key.type()));
    if (key.type() == SSHKeyType::ed25519) {
        appendString(fields, ByteView(key.publicKey()));
        appendUInt32(fields, static_cast<std::uint32_t>(secret.size() + key.publicKey().size()));
        appendBytes(fields, secret);
        appendBytes(fields, ByteView(key.publicKey()));
    } else {
        appendString(fields, sshKeyCurveName(key.type()));
        appendString(fields, ByteView(key.publicKey()));
        const GuardedBytes scalar = mpint(secret);
        appendString(fields, ByteView(scalar.data(), scalar.size()));
    }
    return fields;
}

GuardedBytes encodePrivateKey(const SSHPrivateKey& key, std::string_view comment) {
    const GuardedBytes fields = privateKeyFields(key);
    GuardedBytes section;
    section.reserve(8 + fields.size() + 4 + comment.size() + unencryptedBlockLength);
    const std::uint32_t check = randomCheckInteger();
    appendUInt32(section, check);
    appendUInt32(section, check);
    appendBytes(section, ByteView(fields.data(), fields.size()));
    appendString(section, comment);
    for (std::uint8_t pad = 1; section.size() % unencryptedBlockLength != 0; ++pad) {
        section.push_back(pad);
    }

    GuardedBytes container;
    container.reserve(openSSHKeyMagic.size() + 32 + key.publicBlob().size() + section.size());
    appendBytes(container, byteViewOf(openSSHKeyMagic));
    appendString(container, std::string_view("none"));
    appendString(container, std::string_view("none"));
    appendString(container, ByteView());
    appendUInt32(container, 1);
    appendString(container, ByteView(key.publicBlob()));
    appendString(container, ByteView(section.data(), section.size()));
    return wrapPEM(ByteView(container.data(), container.size()));
}

GuardedBytes wrapPEM(ByteView container) {
    // sodium_base64_ENCODED_LEN counts the terminating NUL.
    GuardedBytes encoded(sodium_base64_ENCODED_LEN(container.size(), sodium_base64_VARIANT_ORIGINAL));
    sodium_bin2base64(reinterpret_cast<char*>(encoded.data()), encoded.size(), container.data(), container.size(),
                      sodium_base64_VARIANT_ORIGINAL);
    const std::string_view base64 = textOf(encoded).substr(0, encoded.size() - 1);

    GuardedBytes text;
    // One spare byte lets a caller add a terminating NUL in place.
    text.reserve(openSSHPrivateKeyBeginLine.size() + openSSHPrivateKeyEndLine.size() + base64.size() +
                 base64.size() / base64LineLength + 4);
    appendLine(text, openSSHPrivateKeyBeginLine);
    for (std::size_t at = 0; at < base64.size(); at += base64LineLength) {
        appendLine(text, base64.substr(at, base64LineLength));
    }
    appendLine(text, openSSHPrivateKeyEndLine);
    return text;
}

GuardedBytes mpint(ByteView unsignedNumber) {
    while (unsignedNumber.size() > 1 && unsignedNumber.front() == 0) {
        unsignedNumber = unsignedNumber.subspan(1);
    }
    GuardedBytes out;
    out.reserve(unsignedNumber.size() + 1);
    if (!unsignedNumber.empty() && (unsignedNumber.front() & 0x80) != 0) {
        out.push_back(0);
    }
    out.insert(out.end(), unsignedNumber.begin(), unsignedNumber.end());
    return out;
}

}  // namespace orrindel::OpenSSHKeyWriter
