/*
 * Finds a stored host key with one query on host name, port and key type; no matching row gives
 * nothing, and the first match is moved out of the result.
 */
#include <vault-store/KnownHostRepository.hpp>

namespace orrindel {

std::optional<KnownHostRecord> KnownHostRepository::findKnownHost(Connection& db, const std::string& hostname,
                                                                  std::int64_t port, const std::string& keyType) {
    auto records = fetchRecords<KnownHostRecord>(
        db, "SELECT * FROM known_host\nWHERE hostname = ? AND port = ? AND key_type = ?", {hostname, port, keyType});
    if (records.empty()) return std::nullopt;
    return std::move(records.front());
}

}  // namespace orrindel
