#pragma once

#include <cstdint>
#include <optional>

namespace orrindel {

// The SFTP v3 packet kinds and their type bytes. lstat, fstat and fsetstat
// are known but never sent.
enum class SFTPPacketType : std::uint8_t {
    init = 1,
    version = 2,
    open = 3,
    close = 4,
    read = 5,
    write = 6,
    lstat = 7,
    fstat = 8,
    setstat = 9,
    fsetstat = 10,
    opendir = 11,
    readdir = 12,
    remove = 13,
    mkdir = 14,
    rmdir = 15,
    realpath = 16,
    stat = 17,
    rename = 18,
    extended = 200,
    status = 101,
    handle = 102,
    data = 103,
    name = 104,
    attrs = 105,
    extendedReply = 201,
};

// The kind a type byte names; nothing for a byte no kind uses.
std::optional<SFTPPacketType> sftpPacketTypeFromByte(std::uint8_t byte) noexcept;

// Kinds only a client sends; a server that sends one is broken.
bool isSFTPRequestKind(SFTPPacketType type) noexcept;

}  // namespace orrindel
