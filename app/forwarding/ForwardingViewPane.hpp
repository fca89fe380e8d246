#pragma once

#include <vault-store/VaultDatabase.hpp>

#include <QPointer>
#include <QString>
#include <QWidget>

#include <functional>
#include <vector>

class QPushButton;
class QScrollArea;
class QVBoxLayout;

namespace orrindel {

class EmptyState;
class ForwardingRuleEditor;
class ForwardingRuleRow;
class ForwardingSectionHeader;
class ForwardingService;
class ForwardingView;
class ThemeManager;

// The port-forwarding pane: "Add rule" on top, then every rule under its
// host's section (a dot for a connected forward, the host's label), or the
// empty state while there are no rules. Loads and polls the counters while
// on screen; the rule editor opens as a sheet over it. Colours come from the
// current theme each time the sections are built.
class ForwardingViewPane final : public QWidget {
    Q_OBJECT
public:
    static inline const QString noHostsText =
        QStringLiteral("No forwarding rules. Add an SSH host first, then add rules here.");
    static inline const QString noRulesText =
        QStringLiteral("No forwarding rules yet. Use \u201CAdd rule\u201D above \u2014 or set them in a host's editor.");
    static inline const QString addRuleHelp = QStringLiteral("Add a forwarding rule");
    static inline const QString addHostFirstHelp = QStringLiteral("Add an SSH host first");

    // onWriteFailed runs once for every save, delete or switch the store
    // refused, also after the pane has gone.
    ForwardingViewPane(VaultDatabase database, ForwardingService& forwarding, std::function<void()> onWriteFailed,
                       ThemeManager& theme, QWidget* parent = nullptr);
    ~ForwardingViewPane() override;

    ForwardingView& model() const noexcept { return *model_; }
    QPushButton* addButton() const noexcept { return add_; }
    EmptyState* emptyState() const noexcept { return empty_; }
    QScrollArea* list() const noexcept { return list_; }
    std::vector<ForwardingSectionHeader*> headers() const { return headers_; }
    std::vector<ForwardingRuleRow*> rows() const { return rows_; }
    ForwardingRuleRow* row(const std::string& ruleID) const;
    // The rule editor while it is open.
    ForwardingRuleEditor* editor() const;

protected:
    void showEvent(QShowEvent* event) override;
    void hideEvent(QHideEvent* event) override;
    void paintEvent(QPaintEvent* event) override;

private:
    void rebuild();
    void showCounters();
    void showDots();
    void showEditor();
    void paintTopBar();

    ThemeManager& theme_;
    ForwardingView* model_;
    QPushButton* add_ = nullptr;
    EmptyState* empty_ = nullptr;
    QScrollArea* list_ = nullptr;
    QWidget* sections_ = nullptr;
    std::vector<ForwardingSectionHeader*> headers_;
    std::vector<ForwardingRuleRow*> rows_;
    QPointer<ForwardingRuleEditor> editor_;
};

}  // namespace orrindel
