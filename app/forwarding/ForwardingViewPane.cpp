/*
 * Shows the forwarding rules held by a ForwardingView model, grouped by host, and passes the
 * user's requests back to it. The model's signals drive the pane: changed lists lead to fresh rows
 * through rebuild, while counters, connection dots and a single changed rule are updated in the
 * rows already there. Clicks travel the other way, through callbacks that each row gets from
 * rebuild. rows_ and headers_ point at widgets owned by the sections widget in the scroll area, so
 * the three are replaced together. Show and hide events tell the model when the pane is on screen.
 */
#include <app/forwarding/ForwardingViewPane.hpp>

#include <app/forwarding/ForwardingRuleEditor.hpp>
#include <app/forwarding/ForwardingService.hpp>
#include <app/forwarding/ForwardingView.hpp>
#include <app/forwarding/ForwardingViewRows.hpp>
#include <app/platform/Icons.hpp>
#include <app/platform/PlainText.hpp>
#include <app/ui/ManagerPaneParts.hpp>
#include <app/ui/ThemeManager.hpp>
#include <app/ui/ThemedWidgets.hpp>

#include <QHBoxLayout>
#include <QLabel>
#include <QPainter>
#include <QPushButton>
#include <QScrollArea>
#include <QShowEvent>
#include <QVBoxLayout>

#include <algorithm>
#include <optional>

namespace orrindel {

namespace {

constexpr int topBarPadding = 16;
constexpr int addSymbolSize = 13;
constexpr int listInset = 16;
constexpr int sectionGap = 18;
constexpr int headerGap = 6;

// Where the keyboard was among the rows before they were built again.
struct RowFocus {
    // The value row stands for focus on the row itself or on a child that is none of the three
    // controls.
    enum class Control { row, enabledSwitch, edit, remove };
    std::string ruleID;
    // Used when the rule has gone: the row now at this position takes the focus.
    std::size_t index = 0;
    Control control = Control::row;
};

// Finds the same control in a newly built row. A spot on the row itself falls back to the switch,
// the first of the row's controls in tab order.
QWidget* controlOf(ForwardingRuleRow& row, RowFocus::Control control) {
    switch (control) {
    case RowFocus::Control::enabledSwitch: return row.enabledSwitch();
    case RowFocus::Control::edit: return row.editButton();
    case RowFocus::Control::remove: return row.deleteButton();
    case RowFocus::Control::row: break;
    }
    return row.enabledSwitch();
}

}  // namespace

ForwardingViewPane::ForwardingViewPane(VaultDatabase database, ForwardingService& forwarding,
                                       std::function<void()> onWriteFailed, ThemeManager& theme, QWidget* parent)
    : QWidget(parent),
      theme_(theme),
      model_(new ForwardingView(std::move(database), forwarding, std::move(onWriteFailed), this)) {
    setObjectName(QStringLiteral("forwardingPane"));
    auto* column = new QVBoxLayout(this);
    column->setContentsMargins(0, 0, 0, 0);
    column->setSpacing(0);

    auto* topBar = new QHBoxLayout;
    topBar->setContentsMargins(topBarPadding, topBarPadding, topBarPadding, topBarPadding);
    topBar->addStretch(1);
    add_ = styledButton(QStringLiteral("Add rule"), QStringLiteral("bordered"));
    add_->setAutoDefault(false);
    topBar->addWidget(add_);
    column->addLayout(topBar);

    // The empty state and the list both take the space below the bar; rebuild leaves exactly one
    // of them visible.
    empty_ = new EmptyState(QStringLiteral("arrow.left.arrow.right"), noHostsText, theme_);
    column->addWidget(empty_, 1);
    list_ = new QScrollArea;
    list_->setFrameShape(QFrame::NoFrame);
    list_->setWidgetResizable(true);
    // Tab then goes from the add button straight to the row controls, with no stop on the scroll
    // area.
    list_->setFocusPolicy(Qt::NoFocus);
    list_->setHorizontalScrollBarPolicy(Qt::ScrollBarAlwaysOff);
    // The scroll background stays hidden: the pane's background shows.
    list_->setStyleSheet(QStringLiteral("QScrollArea { background: transparent; }"));
    list_->viewport()->setAutoFillBackground(false);
    list_->hide();
    column->addWidget(list_, 1);

    connect(add_, &QPushButton::clicked, model_, &ForwardingView::addRule);
    connect(model_, &ForwardingView::listsChanged, this, &ForwardingViewPane::rebuild);
    // Updates one row in place, so the keyboard focus stays put. An id without a row, or one no
    // longer among the model's rules, changes nothing.
    connect(model_, &ForwardingView::ruleChanged, this, [this](const QString& ruleID) {
        const std::string id = ruleID.toStdString();
        ForwardingRuleRow* changed = row(id);
        if (changed == nullptr) return;
        for (const ForwardingRuleRecord& rule : model_->rules()) {
            if (rule.id == id) changed->setRule(rule);
        }
    });
    connect(model_, &ForwardingView::countersChanged, this, &ForwardingViewPane::showCounters);
    connect(model_, &ForwardingView::connectedHostIDsChanged, this, &ForwardingViewPane::showDots);
    connect(model_, &ForwardingView::editorRuleChanged, this, &ForwardingViewPane::showEditor);
    // Rows fix some colours when they are built, such as the stylesheet of the counters label, so
    // a new theme needs new rows and not just a repaint.
    connect(&theme_, &ThemeManager::currentChanged, this, [this] {
        paintTopBar();
        rebuild();
        update();
    });
    paintTopBar();
    rebuild();
}

// model_ is a child of the pane, which QWidget's destructor deletes only after this body, so it
// can still be called here.
ForwardingViewPane::~ForwardingViewPane() { model_->hidden(); }

// Searches by rule id and gives null when no row shows the rule. The pointer must not be kept past
// the next rebuild.
ForwardingRuleRow* ForwardingViewPane::row(const std::string& ruleID) const {
    const auto found = std::find_if(rows_.begin(), rows_.end(),
                                    [&](const ForwardingRuleRow* row) { return row->rule().id == ruleID; });
    return found == rows_.end() ? nullptr : *found;
}

ForwardingRuleEditor* ForwardingViewPane::editor() const { return editor_.data(); }

void ForwardingViewPane::showEvent(QShowEvent* event) {
    QWidget::showEvent(event);
    // Spontaneous events come from the window system, for example when the window is minimised or
    // restored; they do not count as the pane being shown or hidden.
    if (!event->spontaneous()) model_->shown();
}

void ForwardingViewPane::hideEvent(QHideEvent* event) {
    QWidget::hideEvent(event);
    if (!event->spontaneous()) model_->hidden();
}

void ForwardingViewPane::paintEvent(QPaintEvent*) {
    QPainter painter(this);
    painter.fillRect(rect(), theme_.palette().windowBackground);
}

// The icon is made from the palette's colours of the moment, so it has to be made again after each
// theme change.
void ForwardingViewPane::paintTopBar() {
    const Palette& palette = theme_.palette();
    add_->setIcon(symbolIcon(QStringLiteral("plus"), addSymbolSize, palette.textPrimary, palette.textFaint));
}

// Replaces the whole list from the model's present state. The order matters: note the focus, set
// the top bar, build the sections, swap them in, link the tab order, then restore the focus. The
// focus must be read first, since disabling the add button or hiding the old rows can move it.
void ForwardingViewPane::rebuild() {
    // Where the keyboard is, to put it back on the same rule's control (or
    // the one now in its place) once the rows are new.
    std::optional<RowFocus> focus;
    // A window remembers its focus widget even while it is inactive, so a rebuild in the
    // background keeps the place too.
    const QWidget* focused = window()->focusWidget();
    for (std::size_t i = 0; focused != nullptr && i < rows_.size(); ++i) {
        ForwardingRuleRow* row = rows_[i];
        if (focused != row && !row->isAncestorOf(focused)) continue;
        RowFocus spot{row->rule().id, i, RowFocus::Control::row};
        if (focused == row->enabledSwitch()) spot.control = RowFocus::Control::enabledSwitch;
        if (focused == row->editButton()) spot.control = RowFocus::Control::edit;
        if (focused == row->deleteButton()) spot.control = RowFocus::Control::remove;
        focus = spot;
    }
    const bool addFocused = focused != nullptr && focused == add_;

    const bool noSSHHosts = model_->sshHosts().empty();
    add_->setEnabled(!noSSHHosts);
    add_->setToolTip(plainToolTip(noSSHHosts ? addHostFirstHelp : addRuleHelp));
    empty_->textLabel()->setText(noSSHHosts ? noHostsText : noRulesText);
    const bool noRules = model_->rules().empty();

    ForwardingRowActions actions;
    // The callbacks are copied into rows and their context menus, and a menu can still be open
    // when the pane goes. The guarded pointer turns such a late call into a no-op.
    const QPointer<ForwardingView> model(model_);
    actions.edit = [model](const ForwardingRuleRecord& rule) {
        if (model) model->edit(rule);
    };
    actions.remove = [model](const ForwardingRuleRecord& rule) {
        if (model) model->deleteRule(rule);
    };
    actions.setEnabled = [model](const ForwardingRuleRecord& rule, bool enabled) {
        if (model) model->setEnabled(rule, enabled);
    };

    auto* sections = new QWidget;
    sections->setAutoFillBackground(false);
    auto* sectionsColumn = new QVBoxLayout(sections);
    sectionsColumn->setContentsMargins(listInset, 0, listInset, listInset);
    sectionsColumn->setSpacing(0);
    std::vector<ForwardingSectionHeader*> headers;
    std::vector<ForwardingRuleRow*> rows;
    const auto& hosts = model_->hosts();
    const auto& rules = model_->rules();
    const auto& counters = model_->counters();
    for (const ForwardingSection& section : model_->sections()) {
        // A section holds positions, not records: section.host indexes hosts and section.rules
        // indexes rules, so all of them must come from the same state of the model.
        const HostRecord& host = hosts[section.host];
        // The gap goes before every section but the first, so the list starts right below the bar.
        if (!headers.empty()) sectionsColumn->addSpacing(sectionGap);
        auto* header = new ForwardingSectionHeader(host, model_->isConnected(host.id), theme_);
        sectionsColumn->addWidget(header);
        sectionsColumn->addSpacing(headerGap);
        headers.push_back(header);
        auto* group = new ForwardingRuleGroup(theme_);
        for (const std::size_t index : section.rules) {
            const ForwardingRuleRecord& rule = rules[index];
            // A rule without an entry gets nullopt, which hides its counters label, instead of a
            // row of zeros.
            const auto found = counters.find(rule.id);
            auto* row = new ForwardingRuleRow(
                rule, found == counters.end() ? std::nullopt : std::optional<TunnelCounters>(found->second), actions,
                theme_);
            group->addRow(row);
            rows.push_back(row);
        }
        sectionsColumn->addWidget(group);
    }
    sectionsColumn->addStretch(1);

    // takeWidget hands the old sections back to the pane. They are deleted later, not at once,
    // because a rebuild may be started by a click inside one of those rows, whose handler is still
    // running.
    if (QWidget* old = list_->takeWidget()) {
        old->hide();
        old->deleteLater();
    }
    list_->setWidget(sections);
    sections_ = sections;
    // Until here rows_ and headers_ name the old widgets; they change before control returns to
    // the event loop, where the deferred deletion happens.
    headers_ = std::move(headers);
    rows_ = std::move(rows);
    empty_->setVisible(noRules);
    list_->setVisible(!noRules);

    // Reading order: the add button, then each row's switch, edit, delete.
    QWidget* previous = add_;
    // setTabOrder links only widgets of the same window, so this waits until the sections sit in
    // the scroll area.
    for (ForwardingRuleRow* row : rows_) {
        for (QWidget* next : {static_cast<QWidget*>(row->enabledSwitch()), static_cast<QWidget*>(row->editButton()),
                              static_cast<QWidget*>(row->deleteButton())}) {
            setTabOrder(previous, next);
            previous = next;
        }
    }

    if (focus) {
        ForwardingRuleRow* target = row(focus->ruleID);
        // With three rows and the last one (index 2) deleted, min(2, 1) picks index 1, the new
        // last row.
        if (target == nullptr && !rows_.empty()) target = rows_[std::min(focus->index, rows_.size() - 1)];
        if (target != nullptr) {
            controlOf(*target, focus->control)->setFocus(Qt::OtherFocusReason);
        } else if (add_->isEnabled()) {
            add_->setFocus(Qt::OtherFocusReason);
        } else {
            setFocus(Qt::OtherFocusReason);
        }
    } else if (addFocused && !add_->isEnabled()) {
        // The add button had the focus and is now disabled, so the first row's switch takes it, or
        // the pane itself when there are no rows.
        if (rows_.empty()) {
            setFocus(Qt::OtherFocusReason);
        } else {
            rows_.front()->enabledSwitch()->setFocus(Qt::OtherFocusReason);
        }
    }
}

// Writes into the existing rows, so frequent counter updates cost no rebuild. Rows missing from
// the map have their label hidden.
void ForwardingViewPane::showCounters() {
    const auto& counters = model_->counters();
    for (ForwardingRuleRow* row : rows_) {
        const auto found = counters.find(row->rule().id);
        row->setCounters(found == counters.end() ? std::nullopt : std::optional<TunnelCounters>(found->second));
    }
}

void ForwardingViewPane::showDots() {
    for (ForwardingSectionHeader* header : headers_) header->setConnected(model_->isConnected(header->hostID()));
}

// Opens the editor for the rule the model offers. The signal also covers the rule being cleared,
// and an editor already open is left as it is, so there is one at most.
void ForwardingViewPane::showEditor() {
    const std::optional<ForwardingRuleRecord>& rule = model_->editorRule();
    if (!rule || editor_) return;
    const QPointer<ForwardingView> model(model_);
    auto onSave = [model](const ForwardingRuleRecord& finished) {
        if (model) model->save(finished);
    };
    auto* editor = new ForwardingRuleEditor(*rule, rule->hostId, model_->sshHosts(), std::move(onSave), theme_, this);
    // Closing deletes the dialog, which also clears editor_ and lets the next one open.
    editor->setAttribute(Qt::WA_DeleteOnClose);
    editor_ = editor;
    // Read before open(), which moves the keyboard into the dialog. The pointer turns null if a
    // rebuild deletes that widget meanwhile.
    const QPointer<QWidget> focusBefore = window()->focusWidget();
    connect(editor, &QDialog::finished, this, [this, focusBefore] {
        // Back to where the keyboard was; a row rebuilt meanwhile has put
        // it on the same rule already.
        QWidget* focus = window()->focusWidget();
        // The focus is moved only if nothing holds it or it is still inside the editor; a place
        // chosen since then is kept.
        if (focusBefore && (focus == nullptr || (editor_ && (focus == editor_ || editor_->isAncestorOf(focus))))) {
            focusBefore->setFocus(Qt::OtherFocusReason);
        }
        model_->closeEditor();
    });
    // open() returns at once, so what follows the dialog belongs in the finished handler above.
    editor->open();
}

}  // namespace orrindel
