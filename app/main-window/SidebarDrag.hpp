#pragma once

#include <vault-records/VaultRecords.hpp>

#include <QString>

#include <optional>
#include <string>
#include <variant>

namespace orrindel {

// What a sidebar drag carries: a host or a group, by its identifier. On the
// way it is plain text, "host:" or "group:" followed by the identifier, so a
// drop is a text drop like any other, from this window or another
// application.
struct SidebarDragItem {
    enum class Kind { host, group };

    Kind kind = Kind::host;
    std::string id;

    // The text a drag of the row carries.
    QString payload() const;

    // Reads a dropped text: "host:" at its very start, else "group:",
    // compared case-sensitively; the whole rest is the identifier, neither
    // trimmed nor checked (it may be empty or hold more colons). Any other
    // text is nothing ("vault:" included: vault rows are not dragged).
    static std::optional<SidebarDragItem> fromPayload(const QString& text);

    friend bool operator==(const SidebarDragItem&, const SidebarDragItem&) = default;
};

// Where a drop lands: a vault's top level, a group, or the place of a host
// (its group, or its vault's top level). Holds the copy of the record the
// row was built with; a drop never reads it again.
class SidebarDropTarget {
public:
    static SidebarDropTarget vaultRoot(std::string vaultID);
    static SidebarDropTarget group(HostGroupRecord group);
    static SidebarDropTarget host(HostRecord host);

    // Marks the row under a drag: "vault:", "group:" or "host:" and the id.
    QString hoverID() const;
    const std::string& destinationVault() const;
    std::optional<std::string> destinationGroup() const;

private:
    explicit SidebarDropTarget(std::variant<std::string, HostGroupRecord, HostRecord> value)
        : value_(std::move(value)) {}

    std::variant<std::string, HostGroupRecord, HostRecord> value_;
};

}  // namespace orrindel
