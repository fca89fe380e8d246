/*
 * Turns stored host records into the text that names a server and the jump hosts before it, and
 * finds the host that yields a given text. The search rebuilds the text for each SSH host it looks
 * at, so both directions share one format.
 */
#include <app/main-window/HostOrigin.hpp>

#include <set>

namespace orrindel {

namespace {

std::optional<std::string> endpointOf(const HostRecord& host, const ConnectRecords& records) {
    const IdentityRecord* login = host.identityId ? records.identity(*host.identityId) : nullptr;
    if (login == nullptr) return std::nullopt;
    return endpointOrigin(login->username, host.address, host.port);
}

}  // namespace

std::string endpointOrigin(const std::string& username, const std::string& address, std::int64_t port) {
    return username + "@" + address + ":" + std::to_string(port);
}

std::optional<std::string> storedHostOrigin(const HostRecord& host, const ConnectRecords& records) {
    std::optional<std::string> origin = endpointOf(host, records);
    if (!origin) return std::nullopt;
    std::set<std::string> visited;
    // The set of walked ids ends a jump chain that loops: with A behind B and B behind A, the
    // second visit to A stops the walk.
    for (const HostRecord* current = &host; current->jumpHostId && visited.insert(current->id).second;) {
        const HostRecord* jump = records.host(*current->jumpHostId);
        if (jump == nullptr) return std::nullopt;
        const auto hop = endpointOf(*jump, records);
        if (!hop) return std::nullopt;
        *origin += " via " + *hop;
        current = jump;
    }
    return origin;
}

const HostRecord* hostWithOrigin(const std::string& origin, const ConnectRecords& records) {
    for (const HostRecord& host : records.hosts) {
        // An empty optional never equals a string, so a host without a complete origin is passed
        // over.
        if (host.connType == ConnType::ssh && storedHostOrigin(host, records) == origin) return &host;
    }
    return nullptr;
}

}  // namespace orrindel
