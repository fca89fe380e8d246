#include <SSHEngine/keys/OpenSSHKeyContainer.hpp>

#include <SSHEngine/keys/PrivateKeyParseError.hpp>
#include <SSHEngine/keys/SSHPrivateKey.hpp>
#include <SSHEngine/keys/SSHWire.hpp>
#include <SSHEngine/keys/Utf8.hpp>
#include <VaultCore/Base64.hpp>

#include <sodium.h>

#include <algorithm>
#include <vector>

namespace orrindel {

GuardedBytes readOpenSSHArmour(std::string_view text) {
    const auto lines = nonEmptyTrimmedLines(text);
    const auto begin = std::find(lines.begin(), lines.end(), openSSHPrivateKeyBeginLine);
    const auto end = std::find(lines.begin(), lines.end(), openSSHPrivateKeyEndLine);
    if (begin == lines.end() || end == lines.end() || end <= begin) {
        throw PrivateKeyParseError::unsupportedFormat();
    }
    GuardedBytes body;
    body.reserve(text.size());
    for (auto line = begin + 1; line != end; ++line) {
        body.insert(body.end(), line->begin(), line->end());
    }
    auto decoded = base64Decode(textOf(body));
    if (!decoded) {
        throw PrivateKeyParseError::unsupportedFormat();
    }
    // An unencrypted key lies in the clear in the decoded bytes.
    GuardedBytes container(decoded->begin(), decoded->end());
    sodium_memzero(decoded->data(), decoded->size());
    return container;
}

OpenSSHKeyContainer readOpenSSHContainer(ByteView bytes) {
    const auto magic = byteViewOf(openSSHKeyMagic);
    if (bytes.size() < magic.size() || !std::equal(magic.begin(), magic.end(), bytes.begin())) {
        throw PrivateKeyParseError::malformed("bad openssh-key-v1 magic");
    }
    SSHWireReader reader(bytes.subspan(magic.size()));
    OpenSSHKeyContainer container;
    container.cipherName = reader.readName();
    container.kdfName = reader.readName();
    const ByteView kdfOptions = reader.readString();
    container.kdfOptions.assign(kdfOptions.begin(), kdfOptions.end());
    if (reader.readUInt32() != 1) {
        throw PrivateKeyParseError::malformed("expected exactly one key");
    }
    const ByteView publicBlob = reader.readString();
    container.publicBlob.assign(publicBlob.begin(), publicBlob.end());
    const ByteView privateSection = reader.readString();
    container.privateSection.assign(privateSection.begin(), privateSection.end());
    container.publicLine = openSSHPublicLine(container.publicBlob);
    return container;
}

}  // namespace orrindel
