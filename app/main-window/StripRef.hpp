#pragma once

#include <app/main-window/ContentPane.hpp>

#include <QHashFunctions>
#include <QUuid>

#include <cstddef>
#include <functional>

namespace orrindel {

// One chip of the tab strip: a terminal tab, a manager pane, a file-browser
// tab or an editor tab.
class StripRef {
public:
    // In declaration order; the position is part of the hash.
    enum class Kind { terminal, manager, sftp, editor };

    static StripRef terminal(const QUuid& tab) { return StripRef(Kind::terminal, tab, ContentPane::sessions()); }
    static StripRef manager(const ContentPane& pane) { return StripRef(Kind::manager, {}, pane); }
    static StripRef sftp(const QUuid& tab) { return StripRef(Kind::sftp, tab, ContentPane::sessions()); }
    static StripRef editor(const QUuid& tab) { return StripRef(Kind::editor, tab, ContentPane::sessions()); }

    Kind kind() const noexcept { return kind_; }
    // The tab's id; null for a manager.
    const QUuid& tab() const noexcept { return tab_; }
    // The pane of a manager; meaningless for the other kinds.
    const ContentPane& pane() const noexcept { return pane_; }

    friend bool operator==(const StripRef& a, const StripRef& b) noexcept {
        if (a.kind_ != b.kind_) return false;
        return a.kind_ == Kind::manager ? a.pane_ == b.pane_ : a.tab_ == b.tab_;
    }

private:
    StripRef(Kind kind, const QUuid& tab, const ContentPane& pane) : kind_(kind), tab_(tab), pane_(pane) {}

    Kind kind_;
    QUuid tab_;
    ContentPane pane_;
};

// The kind's position (0 to 3), then the tab's id, or for a manager the
// pane's own hash.
size_t qHash(const StripRef& ref, size_t seed = 0) noexcept;

}  // namespace orrindel

template <>
struct std::hash<orrindel::StripRef> {
    std::size_t operator()(const orrindel::StripRef& ref) const noexcept { return orrindel::qHash(ref); }
};
