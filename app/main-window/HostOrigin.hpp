#pragma once

#include <app/connecting/JumpChain.hpp>

#include <vault-records/VaultRecords.hpp>

#include <cstdint>
#include <optional>
#include <string>

namespace orrindel {

// The origin of a server's file providers: "user@address:port" of the
// server, then " via " and the same for each jump host, from the server's
// own jump host outward. Two logins to the same server share it; the same
// server behind different jump hosts does not.
std::string endpointOrigin(const std::string& username, const std::string& address, std::int64_t port);

// The origin a connect to the stored `host` gives its providers; none when
// the host or one of its jump hosts has no stored login, or a jump host is
// missing.
std::optional<std::string> storedHostOrigin(const HostRecord& host, const ConnectRecords& records);

// The first SSH host of `records` whose connect gives `origin`.
const HostRecord* hostWithOrigin(const std::string& origin, const ConnectRecords& records);

}  // namespace orrindel
