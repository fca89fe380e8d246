#pragma once

#include <vault-records/VaultRecords.hpp>
#include <vault-store/VaultDatabase.hpp>

#include <asio/awaitable.hpp>

#include <QString>

#include <optional>
#include <string>
#include <vector>

namespace orrindel {

// The label of a copy of a host labelled `label` in vault `vaultID`: the
// label without a trailing copy suffix (white space, "copy" in lower case,
// optionally white space and digits), then " copy", or " copy 2", " copy 3"
// … — the first that no host of that vault in `hosts` is labelled (exact,
// case-sensitive). Hosts of other vaults do not count.
QString uniqueCopyName(const QString& label, const std::string& vaultID, const std::vector<HostRecord>& hosts);

// A copy of a host beside it, worked out from the loaded lists: the host
// with a new id and its copy's label, and a copy of its login when that
// login is loaded and no other loaded host uses it. A shared login, or one
// not loaded, stays the copy's login as it is; no login stays none.
struct HostDuplicate {
    std::string sourceID;
    std::optional<IdentityRecord> login;
    HostRecord copy;
};
HostDuplicate planHostDuplicate(const HostRecord& source, const std::vector<HostRecord>& hosts,
                                const std::vector<IdentityRecord>& identities);

// Stores the duplicate in one write, step after step: the login, the host,
// then a copy of each forwarding rule of the source host (read from the
// store, in the order read) tied to the copy, with its enabled flag. A failed
// step does not stop the next; what the other steps stored is kept, and the
// first failure is thrown at the end.
asio::awaitable<void> writeHostDuplicate(VaultDatabase database, HostDuplicate duplicate);

}  // namespace orrindel
