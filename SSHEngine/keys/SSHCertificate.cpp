/*
 * Decodes an OpenSSH certificate blob by walking its fields in wire order with one SSHWireReader,
 * keeping the type name, the key id and the bytes themselves. The type name selects a row of a
 * fixed table, and that row decides whether a curve name follows the nonce. Fields that are not
 * kept are still read, because each read moves the reader on to the next field and throws if the
 * blob ends early.
 */
#include <SSHEngine/keys/SSHCertificate.hpp>

#include <SSHEngine/keys/PrivateKeyParseError.hpp>
#include <SSHEngine/keys/SSHWire.hpp>

#include <array>

namespace orrindel {

namespace {

struct CertificateType {
    std::string_view name;
    std::string_view curveName;  // empty for Ed25519
};

constexpr std::array<CertificateType, 4> certificateTypes = {{
    {"ssh-ed25519-cert-v01@openssh.com", ""},
    {"ecdsa-sha2-nistp256-cert-v01@openssh.com", "nistp256"},
    {"ecdsa-sha2-nistp384-cert-v01@openssh.com", "nistp384"},
    {"ecdsa-sha2-nistp521-cert-v01@openssh.com", "nistp521"},
}};

PrivateKeyParseError notACertificate() { return PrivateKeyParseError::malformed("not an OpenSSH certificate"); }

const CertificateType* certificateTypeNamed(std::string_view name) {
    for (const auto& type : certificateTypes) {
        if (type.name == name) {
            return &type;
        }
    }
    return nullptr;
}

}  // namespace

SSHCertificate SSHCertificate::fromBlob(ByteView blob) {
    SSHCertificate certificate;
    try {
        SSHWireReader reader(blob);
        certificate.typeName = reader.readName();
        const CertificateType* type = certificateTypeNamed(certificate.typeName);
        if (type == nullptr) {
            throw notACertificate();
        }
        reader.readString();  // nonce
        // The empty check comes first so that no string is consumed for Ed25519, which has no
        // curve field; for ECDSA the read also moves the reader on to the point.
        if (!type->curveName.empty() && reader.readName() != type->curveName) {
            throw notACertificate();
        }
        reader.readString();  // public key or point
        reader.readUInt64();  // serial
        reader.readUInt32();  // certificate type: user or host
        certificate.keyId = reader.readName();
        reader.readString();  // principals
        reader.readUInt64();  // valid after
        reader.readUInt64();  // valid before
        reader.readString();  // critical options
        reader.readString();  // extensions
        reader.readString();  // reserved
        reader.readString();  // signature key
        reader.readString();  // signature
    } catch (const PrivateKeyParseError&) {
        throw notACertificate();
    }
    // Filled last, so the bytes are taken over only once every field above has been read.
    certificate.blob.assign(blob.begin(), blob.end());
    return certificate;
}

}  // namespace orrindel
