#pragma once

#include <QHashFunctions>
#include <QUuid>

#include <cstddef>
#include <functional>

namespace orrindel {

// What the detail column shows: the terminal tabs, one of the three manager
// panes, or one file-browser or editor tab by its id.
class ContentPane {
public:
    // In declaration order; the position is part of the hash.
    enum class Kind { sessions, keys, knownHosts, forwarding, sftp, editor };

    static ContentPane sessions() { return ContentPane(Kind::sessions, {}); }
    static ContentPane keys() { return ContentPane(Kind::keys, {}); }
    static ContentPane knownHosts() { return ContentPane(Kind::knownHosts, {}); }
    static ContentPane forwarding() { return ContentPane(Kind::forwarding, {}); }
    static ContentPane sftp(const QUuid& tab) { return ContentPane(Kind::sftp, tab); }
    static ContentPane editor(const QUuid& tab) { return ContentPane(Kind::editor, tab); }

    Kind kind() const noexcept { return kind_; }
    // The tab of sftp and editor; null for the others.
    const QUuid& tab() const noexcept { return tab_; }
    bool hasTab() const noexcept { return kind_ == Kind::sftp || kind_ == Kind::editor; }

    friend bool operator==(const ContentPane&, const ContentPane&) = default;

private:
    ContentPane(Kind kind, const QUuid& tab) : kind_(kind), tab_(tab) {}

    Kind kind_;
    QUuid tab_;
};

// The kind's position (0 to 5), then the tab's id where there is one.
size_t qHash(const ContentPane& pane, size_t seed = 0) noexcept;

}  // namespace orrindel

template <>
struct std::hash<orrindel::ContentPane> {
    std::size_t operator()(const orrindel::ContentPane& pane) const noexcept { return orrindel::qHash(pane); }
};
