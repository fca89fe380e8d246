#pragma once

#include <SSHEngine/sftp/SFTPAttributes.hpp>
#include <VaultCore/Bytes.hpp>

#include <cstdint>
#include <optional>
#include <string>
#include <variant>
#include <vector>

namespace orrindel {

// One extension pair a server announces in its VERSION reply, its name and
// data kept as sent (e.g. "statvfs@openssh.com", "2").
struct SFTPExtension {
    std::string name;
    std::string data;
    friend bool operator==(const SFTPExtension&, const SFTPExtension&) = default;
};

// One decoded server packet. Every kind but Version answers a request and
// carries its id first. (The kinds have no member initialisers: a nested
// type's initialisers would hide its default constructor from the variant
// while SFTPResponse is incomplete. Value-initialise them: `Status status{}`.)
struct SFTPResponse {
    struct Version {
        std::uint32_t version;
        // In the order sent.
        std::vector<SFTPExtension> extensions;
        friend bool operator==(const Version&, const Version&) = default;
    };
    struct Status {
        std::uint32_t id;
        // As received; mapped to SFTPStatus by whoever reads it.
        std::uint32_t code;
        std::string message;
        friend bool operator==(const Status&, const Status&) = default;
    };
    struct Handle {
        std::uint32_t id;
        Bytes handle;
        friend bool operator==(const Handle&, const Handle&) = default;
    };
    struct Data {
        std::uint32_t id;
        Bytes data;
        friend bool operator==(const Data&, const Data&) = default;
    };
    struct Name {
        std::uint32_t id;
        std::vector<SFTPName> entries;
        friend bool operator==(const Name&, const Name&) = default;
    };
    struct Attrs {
        std::uint32_t id;
        SFTPAttributes attributes;
        friend bool operator==(const Attrs&, const Attrs&) = default;
    };
    struct ExtendedReply {
        std::uint32_t id;
        // Every byte after the id.
        Bytes payload;
        friend bool operator==(const ExtendedReply&, const ExtendedReply&) = default;
    };

    using Value = std::variant<Version, Status, Handle, Data, Name, Attrs, ExtendedReply>;
    Value value;

    // A NAME reply announcing more entries than this is refused.
    static constexpr std::uint32_t kMaxNameCount = 65535;
    // The smallest entry of a NAME reply: two empty strings and attribute
    // flags of 0. A count is checked against the bytes left before it sizes
    // anything, so what a reply holds in memory follows from its length, not
    // from what it claims.
    static constexpr std::size_t kMinNameEntrySize = 12;

    // Decodes one packet body (type byte first, length field already cut
    // off); bytes after the fields read are ignored, and so is a status
    // message cut short. Throws SFTPError(badMessage, …) for an unknown kind,
    // a request kind, too many names, or a body that ends inside a field.
    static SFTPResponse decode(ByteView body);

    // The id of the request this answers; nothing for Version.
    std::optional<std::uint32_t> requestId() const noexcept;

    friend bool operator==(const SFTPResponse&, const SFTPResponse&) = default;
};

}  // namespace orrindel
