#pragma once

#include <app/ui/ManagerPaneParts.hpp>

#include <SSHEngine/TunnelCounters.hpp>
#include <vault-records/VaultRecords.hpp>

#include <QAbstractButton>
#include <QWidget>

#include <functional>
#include <optional>
#include <vector>

class QLabel;
class QMenu;
class QVBoxLayout;

namespace orrindel {

class ThemeManager;

// A small on/off switch tinted with the accent. It shows the state it is
// given and never moves by itself: a click (or Space) only asks for the
// other state through onRequest.
class MiniSwitch final : public QAbstractButton {
public:
    explicit MiniSwitch(ThemeManager& theme, QWidget* parent = nullptr);

    bool isOn() const noexcept { return on_; }
    void setOn(bool on);
    std::function<void(bool)> onRequest;

    QSize sizeHint() const override;
    QSize minimumSizeHint() const override { return sizeHint(); }

protected:
    void paintEvent(QPaintEvent* event) override;

private:
    ThemeManager& theme_;
    bool on_ = false;
};

// A host's section header: a 7 × 7 dot (connected or idle) and the label.
class ForwardingSectionHeader final : public QWidget {
public:
    ForwardingSectionHeader(const HostRecord& host, bool connected, ThemeManager& theme, QWidget* parent = nullptr);

    const std::string& hostID() const noexcept { return hostID_; }
    bool connectedShown() const noexcept { return connected_; }
    void setConnected(bool connected);
    QLabel* label() const noexcept { return label_; }
    // The dot's colour as painted.
    QColor dotColor() const;

private:
    class Dot;

    std::string hostID_;
    ThemeManager& theme_;
    bool connected_;
    Dot* dot_;
    QLabel* label_;
};

// What a rule row asks of the pane.
struct ForwardingRowActions {
    std::function<void(const ForwardingRuleRecord&)> edit;
    std::function<void(const ForwardingRuleRecord&)> remove;
    std::function<void(const ForwardingRuleRecord&, bool)> setEnabled;
};

// One rule: its type badge, its endpoint, its counters while it has some,
// its switch and its edit and delete buttons. A double click edits; the
// context menu (also from the keyboard) holds "Edit…" and "Delete".
class ForwardingRuleRow final : public ManagerPaneRow {
public:
    ForwardingRuleRow(ForwardingRuleRecord rule, std::optional<TunnelCounters> counters, ForwardingRowActions actions,
                      ThemeManager& theme, QWidget* parent = nullptr);

    const ForwardingRuleRecord& rule() const noexcept { return rule_; }
    // The switch follows the loaded copy of the rule.
    void setRule(const ForwardingRuleRecord& rule);
    void setCounters(const std::optional<TunnelCounters>& counters);

    CapsuleLabel* typeBadge() const noexcept { return type_; }
    QLabel* endpointLabel() const noexcept { return endpoint_; }
    QLabel* countersLabel() const noexcept { return counters_; }
    MiniSwitch* enabledSwitch() const noexcept { return switch_; }
    QPushButton* editButton() const noexcept { return edit_; }
    QPushButton* deleteButton() const noexcept { return delete_; }
    // The row's context menu, made anew without a parent; the caller owns
    // it.
    QMenu* contextMenu();

protected:
    void mouseDoubleClickEvent(QMouseEvent* event) override;
    void contextMenuEvent(QContextMenuEvent* event) override;

private:
    ForwardingRuleRecord rule_;
    ForwardingRowActions actions_;
    CapsuleLabel* type_;
    QLabel* endpoint_;
    QLabel* counters_;
    MiniSwitch* switch_;
    QPushButton* edit_;
    QPushButton* delete_;
};

// A section's rules on one rounded surface with hairlines between them.
class ForwardingRuleGroup final : public QWidget {
public:
    explicit ForwardingRuleGroup(ThemeManager& theme, QWidget* parent = nullptr);

    void addRow(ForwardingRuleRow* row);
    const std::vector<ManagerPaneRow*>& rows() const noexcept { return rows_; }

protected:
    void paintEvent(QPaintEvent* event) override;

private:
    ThemeManager& theme_;
    QVBoxLayout* column_;
    std::vector<ManagerPaneRow*> rows_;
};

}  // namespace orrindel
