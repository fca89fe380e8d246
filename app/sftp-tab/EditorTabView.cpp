/*
 * Shows one EditorTab as a header, a stack of three pages (spinner, error, text) and a toolbar
 * whose buttons also have keys. The tab holds the state: its load, status, read-only and dirty
 * signals lead to refresh(), which sets page, badge and buttons afresh from the tab. Typing goes
 * from the text area into the tab through setText, while clicks and keys meet in trigger(), which
 * checks the button's state before acting. Loads, saves and reloads are coroutines spawned on the
 * tab rather than the view, and their outcome comes back through the tab's signals. The child
 * widgets must exist before the first applyTheme(), since it and refresh() use them unchecked.
 */
#include <app/sftp-tab/EditorTabView.hpp>

#include <app/platform/GuiExecutor.hpp>
#include <app/platform/Icons.hpp>
#include <app/platform/PlainText.hpp>
#include <app/platform/Shortcuts.hpp>
#include <app/sftp-tab/EditorTab.hpp>
#include <app/ui/AlertBox.hpp>
#include <app/ui/BusySpinner.hpp>
#include <app/ui/PlainTextEditor.hpp>
#include <app/ui/ThemeManager.hpp>

#include <QApplication>
#include <QHBoxLayout>
#include <QLabel>
#include <QMessageBox>
#include <QPainter>
#include <QPushButton>
#include <QShortcut>
#include <QStackedWidget>
#include <QVBoxLayout>

#include <utility>

namespace orrindel {

namespace {

constexpr int symbolSize = 14;
constexpr int buttonSymbolSize = 11;
constexpr int errorSymbolSize = 28;

// A one-line label cut in the middle when it is too narrow.
class MiddleElidedLabel final : public QLabel {
public:
    using QLabel::QLabel;

    // A QLabel asks for at least the width of its text, so a long file name would hold the whole
    // view wide. Width 0 lets the layout squeeze the label, and paintEvent shortens what is drawn.
    QSize minimumSizeHint() const override { return {0, QLabel::minimumSizeHint().height()}; }

protected:
    // Draws without QLabel's own painting, so text() keeps the full name while the cut is worked
    // out again for the width at each paint. The name is drawn as plain characters, and
    // TextSingleLine turns a line break in it into a space.
    void paintEvent(QPaintEvent*) override {
        QPainter painter(this);
        painter.setPen(palette().color(foregroundRole()));
        painter.setFont(font());
        const QString shown = fontMetrics().elidedText(text(), Qt::ElideMiddle, contentsRect().width());
        painter.drawText(contentsRect(), Qt::AlignLeft | Qt::AlignVCenter | Qt::TextSingleLine, shown);
    }
};

// The one source of a button's key: makeButton takes the displayed text from it and buildToolbar
// the working QShortcut, so the two can't differ.
QKeySequence keyOf(EditorToolbarButton::Kind kind) {
    switch (kind) {
    case EditorToolbarButton::Kind::edit: return commandShortcut(Qt::Key_E, ShortcutScope::pane);
    case EditorToolbarButton::Kind::save: return commandShortcut(Qt::Key_S, ShortcutScope::pane);
    case EditorToolbarButton::Kind::discard: {
        // Discard is the pane's Z shortcut with Alt added to its first key combination, which
        // keeps it apart from plain Z.
        const QKeySequence base = commandShortcut(Qt::Key_Z, ShortcutScope::pane);
        return QKeySequence(base[0].toCombined() | Qt::ALT);
    }
    case EditorToolbarButton::Kind::backToDir: return commandShortcut(Qt::Key_B, ShortcutScope::pane);
    case EditorToolbarButton::Kind::close: return commandShortcut(Qt::Key_W, ShortcutScope::pane);
    }
    return {};
}

// Leaves `shown` and `enabled` at the struct's defaults; editorToolbarButtons overrides them where
// they depend on the tab.
EditorToolbarButton makeButton(EditorToolbarButton::Kind kind, const QString& label, const QString& symbol) {
    EditorToolbarButton button;
    button.kind = kind;
    button.label = label;
    button.symbol = symbol;
    button.shortcut = keyOf(kind).toString(QKeySequence::NativeText);
    return button;
}

// The load of a shown view: it ends unheard once the view is gone.
asio::awaitable<void> loadWhileShown(EditorTab* tab, std::weak_ptr<int> view) {
    // Made before the co_await: g++ 12 destroys class temporaries of a
    // co_await expression twice when the coroutine is torn down there.
    EditorTab::CancelCheck cancelled = [view] { return view.expired(); };
    // The check is asked once the read has ended, so a closed view doesn't stop the read itself.
    // The tab then stays loading with loadedOnce() false, and the next view of the same tab reads
    // the file again.
    auto loading = tab->load(std::move(cancelled));
    co_await std::move(loading);
}

// The answer of save() is dropped: the view learns of a failure through statusChanged and of a
// success through dirtyChanged.
asio::awaitable<void> saveOnTab(EditorTab* tab) {
    auto saving = tab->save();
    co_await std::move(saving);
}

// Passes no cancel check, unlike the first load: a confirmed discard is carried through in the tab
// even if the view goes away meanwhile.
asio::awaitable<void> reloadOnTab(EditorTab* tab) {
    auto reloading = tab->reload();
    co_await std::move(reloading);
}

QWidget* divider(QWidget* parent) {
    auto* line = new QWidget(parent);
    line->setObjectName(QStringLiteral("editorDivider"));
    line->setFixedHeight(1);
    // Lets the style sheet paint the background; the colour comes from applyTheme's rule for this
    // object name.
    line->setAttribute(Qt::WA_StyledBackground);
    return line;
}

}  // namespace

QString EditorToolbarButton::toolTip() const { return label + QStringLiteral(" (") + shortcut + QStringLiteral(")"); }

// Works out the toolbar from the tab's state without touching a widget. Example: a read-only tab
// that is still loading shows Edit disabled, because canEdit() is false, and hides Save and
// Discard. Once the text is loaded Edit is enabled; pressing it swaps it for Save and Discard,
// both disabled until the text differs from the saved one.
std::array<EditorToolbarButton, 5> editorToolbarButtons(const EditorTab& tab, bool canBackToDir) {
    using Kind = EditorToolbarButton::Kind;
    // The order must be that of the Kind values: button() and trigger() use the kind as the index
    // into this array and into parts_.
    std::array<EditorToolbarButton, 5> buttons{
        makeButton(Kind::edit, QStringLiteral("Edit"), QStringLiteral("pencil")),
        makeButton(Kind::save, QStringLiteral("Save"), QStringLiteral("square.and.arrow.down")),
        makeButton(Kind::discard, QStringLiteral("Discard"), QStringLiteral("arrow.turn.up.left")),
        makeButton(Kind::backToDir, QStringLiteral("Back to dir"), QStringLiteral("chevron.backward")),
        makeButton(Kind::close, QStringLiteral("Close"), QStringLiteral("xmark")),
    };
    buttons[0].shown = tab.readOnly();
    buttons[0].enabled = tab.readOnly() && tab.canEdit();
    buttons[1].shown = buttons[2].shown = !tab.readOnly();
    buttons[1].enabled = buttons[2].enabled = !tab.readOnly() && tab.isDirty();
    buttons[3].enabled = canBackToDir;
    return buttons;
}

QString EditorTabView::discardMessage(const QString& fileName) {
    return QStringLiteral("Revert \"") + fileName + QStringLiteral("\" to the saved version?");
}

EditorTabView::EditorTabView(std::shared_ptr<EditorTab> tab, bool canBackToDir, Callbacks callbacks,
                             ThemeManager& theme, QWidget* parent)
    : QWidget(parent), tab_(std::move(tab)), canBackToDir_(canBackToDir), callbacks_(std::move(callbacks)),
      theme_(theme) {
    setObjectName(QStringLiteral("editorTabView"));
    // A QWidget subclass doesn't paint a style sheet background by itself; without this the view's
    // rule in applyTheme would have no effect.
    setAttribute(Qt::WA_StyledBackground);

    auto* column = new QVBoxLayout(this);
    column->setContentsMargins(0, 0, 0, 0);
    column->setSpacing(0);

    header_ = new QWidget(this);
    buildHeader(header_);
    column->addWidget(header_);
    column->addWidget(divider(this));

    // The pages are addressed by number: 0 spinner, 1 error, 2 text. refreshContent, keepFocus and
    // askDiscard rely on this order of addWidget calls.
    content_ = new QStackedWidget(this);
    auto* spinnerPage = new QWidget(content_);
    auto* spinnerLayout = new QVBoxLayout(spinnerPage);
    spinner_ = new BusySpinner(spinnerPage);
    spinnerLayout->addWidget(spinner_, 0, Qt::AlignCenter);
    content_->addWidget(spinnerPage);

    auto* errorPage = new QWidget(content_);
    auto* errorLayout = new QVBoxLayout(errorPage);
    errorLayout->setSpacing(8);
    errorLayout->addStretch(1);
    errorSymbol_ = new QLabel(errorPage);
    errorSymbol_->setAlignment(Qt::AlignCenter);
    errorText_ = new QLabel(errorPage);
    errorText_->setTextFormat(Qt::PlainText);
    errorText_->setAlignment(Qt::AlignCenter);
    errorText_->setWordWrap(true);
    errorLayout->addWidget(errorSymbol_);
    errorLayout->addWidget(errorText_);
    errorLayout->addStretch(1);
    content_->addWidget(errorPage);

    textPage_ = new QWidget(content_);
    auto* textLayout = new QVBoxLayout(textPage_);
    textLayout->setContentsMargins(0, 0, 0, 0);
    textLayout->setSpacing(0);
    statusLine_ = new QLabel(textPage_);
    statusLine_->setObjectName(QStringLiteral("editorStatusLine"));
    statusLine_->setAttribute(Qt::WA_StyledBackground);
    statusLine_->setTextFormat(Qt::PlainText);
    statusLine_->setProperty("textStyle", QStringLiteral("caption"));
    statusLine_->setContentsMargins(12, 4, 12, 4);
    statusLine_->setWordWrap(true);
    statusLine_->hide();
    // Keeps the status line at the bottom until the first text area is inserted, which then takes
    // over the stretching.
    textLayout->addStretch(1);
    textLayout->addWidget(statusLine_);
    content_->addWidget(textPage_);
    column->addWidget(content_, 1);

    column->addWidget(divider(this));
    toolbar_ = new QWidget(this);
    buildToolbar(toolbar_);
    column->addWidget(toolbar_);

    // The view shares ownership of the tab through tab_, so this plain pointer is good for as long
    // as the view lives.
    EditorTab* model = tab_.get();
    connect(model, &EditorTab::loadStateChanged, this, &EditorTabView::refresh);
    connect(model, &EditorTab::statusChanged, this, &EditorTabView::refresh);
    connect(model, &EditorTab::readOnlyChanged, this, &EditorTabView::refresh);
    connect(model, &EditorTab::dirtyChanged, this, &EditorTabView::refresh);
    // For text set by something other than this view's text area. After an ordinary load there is
    // no text area yet when textChanged comes; the loadStateChanged that follows makes one from
    // the new text.
    connect(model, &EditorTab::textChanged, this, [this] {
        if (editor_ && !takingEdit_) editor_->setText(tab_->text());
    });
    connect(&theme_, &ThemeManager::currentChanged, this, &EditorTabView::applyTheme);
    applyTheme();
    refresh();

    // Started after the connections, so no signal of the load is missed. A tab that was loaded for
    // an earlier view returns from load() at once; the refresh above has already built its text
    // area.
    spawnOnGui(model, loadWhileShown(model, life_));
}

EditorTabView::~EditorTabView() = default;

void EditorTabView::buildHeader(QWidget* header) {
    header->setObjectName(QStringLiteral("editorHeader"));
    header->setAttribute(Qt::WA_StyledBackground);
    auto* row = new QHBoxLayout(header);
    row->setContentsMargins(12, 8, 12, 8);
    row->setSpacing(10);
    symbol_ = new QLabel(header);
    auto* names = new QVBoxLayout;
    names->setSpacing(1);
    // File name and source label are fixed when the tab is made, so they are set here once and
    // refresh() leaves them alone.
    name_ = new MiddleElidedLabel(tab_->fileName(), header);
    name_->setProperty("textStyle", QStringLiteral("callout"));
    source_ = new MiddleElidedLabel(tab_->sourceLabel(), header);
    source_->setProperty("textStyle", QStringLiteral("caption2"));
    names->addWidget(name_);
    names->addWidget(source_);
    badge_ = new QLabel(header);
    badge_->setTextFormat(Qt::PlainText);
    badge_->setProperty("textStyle", QStringLiteral("caption"));
    row->addWidget(symbol_);
    row->addLayout(names, 1);
    row->addWidget(badge_);
}

void EditorTabView::buildToolbar(QWidget* toolbar) {
    toolbar->setObjectName(QStringLiteral("editorToolbar"));
    toolbar->setAttribute(Qt::WA_StyledBackground);
    auto* row = new QHBoxLayout(toolbar);
    row->setContentsMargins(10, 6, 10, 6);
    row->setSpacing(4);
    // Labels, keys and tool tips are taken from this first answer and stay; refreshToolbar later
    // changes visibility, enabling and colours.
    shown_ = editorToolbarButtons(*tab_, canBackToDir_);
    for (std::size_t i = 0; i < parts_.size(); ++i) {
        Parts& parts = parts_[i];
        parts.button = new QPushButton(toolbar);
        parts.button->setObjectName(QStringLiteral("editorToolbarButton"));
        parts.button->setAutoDefault(false);
        auto* content = new QHBoxLayout(parts.button);
        content->setContentsMargins(8, 4, 8, 4);
        content->setSpacing(5);
        parts.icon = new QLabel(parts.button);
        parts.label = new QLabel(parts.button);
        parts.label->setProperty("textStyle", QStringLiteral("caption"));
        parts.shortcut = new QLabel(parts.button);
        parts.shortcut->setProperty("textStyle", QStringLiteral("caption2"));
        for (QLabel* label : {parts.icon, parts.label, parts.shortcut}) {
            // The labels lie on top of the button: mouse events must pass through them so that the
            // button gets its clicks and hover.
            label->setAttribute(Qt::WA_TransparentForMouseEvents);
            label->setTextFormat(Qt::PlainText);
            content->addWidget(label);
        }
        parts.label->setText(shown_[i].label);
        parts.shortcut->setText(shown_[i].shortcut);
        // The button has no text of its own, only child labels, so a screen reader needs the name
        // given here.
        parts.button->setAccessibleName(shown_[i].label);
        parts.button->setToolTip(plainToolTip(shown_[i].toolTip()));
        const auto kind = shown_[i].kind;
        connect(parts.button, &QPushButton::clicked, this, [this, kind] { trigger(kind); });
        row->addWidget(parts.button);
        // The key works while the view is shown, wherever the keyboard is
        // inside its window.
        auto* shortcut = new QShortcut(keyOf(kind), this);
        shortcut->setContext(Qt::WindowShortcut);
        connect(shortcut, &QShortcut::activated, this, [this, kind] { trigger(kind); });
    }
    row->addStretch(1);
}

void EditorTabView::setCanBackToDir(bool can) {
    if (can == canBackToDir_) return;
    canBackToDir_ = can;
    refresh();
}

QPushButton* EditorTabView::button(EditorToolbarButton::Kind kind) const {
    return parts_.at(static_cast<std::size_t>(kind)).button;
}

// Null while the tab loads and after a failed load; a reload replaces it, so callers shouldn't
// keep the pointer.
PlainTextEditor* EditorTabView::textArea() const { return editor_; }

QMessageBox* EditorTabView::discardAlert() const { return discardAlert_; }

// Asks isHidden(), not isVisible(): the badge counts as shown by refresh() even while the view
// itself is not on screen.
QString EditorTabView::badgeText() const { return badge_->isHidden() ? QString() : badge_->text(); }

// Keeps the sentence of the last failure even after a later load succeeds; contentIndex() tells
// whether the error page is showing.
QString EditorTabView::errorText() const { return errorText_->text(); }

int EditorTabView::contentIndex() const { return content_->currentIndex(); }

void EditorTabView::trigger(EditorToolbarButton::Kind kind) {
    const auto index = static_cast<std::size_t>(kind);
    // A key counts only as its button would.
    shown_ = editorToolbarButtons(*tab_, canBackToDir_);
    // Shortcuts stay active when their button is hidden or disabled, so this is what stops them.
    // Example: the Save key on an unchanged text ends here, since isDirty() is false.
    if (!shown_[index].shown || !shown_[index].enabled) return;
    EditorTab* model = tab_.get();
    switch (kind) {
    case EditorToolbarButton::Kind::edit:
        // Emits readOnlyChanged, whose refresh() makes the text area editable before the next line
        // gives it the keyboard.
        model->setReadOnly(false);
        if (editor_) editor_->setFocus(Qt::OtherFocusReason);
        break;
    // Spawned on the tab, so closing the view doesn't end a save under way. Pressing Save again
    // during a write queues behind it in the tab.
    case EditorToolbarButton::Kind::save: spawnOnGui(model, saveOnTab(model)); break;
    case EditorToolbarButton::Kind::discard: askDiscard(); break;
    case EditorToolbarButton::Kind::backToDir:
        if (callbacks_.backToDir) callbacks_.backToDir();
        break;
    case EditorToolbarButton::Kind::close:
        if (callbacks_.close) callbacks_.close();
        break;
    }
}

void EditorTabView::askDiscard() {
    // The question doesn't block, so the Discard key could ask again while it is open; one box at
    // a time.
    if (discardAlert_) return;
    const DestructiveQuestion question =
        newDestructiveQuestion(this, discardTitle, discardMessage(tab_->fileName()), QStringLiteral("Discard"));
    QMessageBox* box = question.box;
    QPushButton* discard = question.action;
    discardAlert_ = box;
    connect(box, &QMessageBox::finished, this, [this, box, discard] {
        // Closing the box or pressing Escape leaves another button or none as the clicked one, and
        // both count as no.
        const bool confirmed = box->clickedButton() == discard;
        // The box is still emitting `finished` here, so it is deleted later. discardAlert_ is
        // cleared before the focus steps below because keepFocus() does nothing while it is set.
        box->deleteLater();
        discardAlert_ = nullptr;
        // Not every window system hands the activation back.
        window()->activateWindow();
        if (confirmed) {
            EditorTab* model = tab_.get();
            spawnOnGui(model, reloadOnTab(model));
        }
        // Back to the text, whichever button asked (a reload's new text
        // area takes it when it comes).
        if (editor_ && content_->currentIndex() == 2) {
            editor_->setFocus(Qt::OtherFocusReason);
        } else {
            keepFocus();
        }
    });
    // Returns at once; the answer arrives in the handler above.
    box->open();
}

// Can be called at any time and as often as needed: it reads the tab anew and keeps no state
// between calls. Read-only wins over unsaved in the badge, and a loading or failed editable tab
// has no badge, since isDirty() is false then.
void EditorTabView::refresh() {
    refreshContent();
    refreshToolbar();
    const Palette& palette = theme_.palette();
    if (tab_->readOnly()) {
        badge_->setText(QStringLiteral("Read-only"));
        badge_->setStyleSheet(QStringLiteral("color: %1;").arg(palette.textFaint.name()));
        badge_->show();
    } else if (tab_->isDirty()) {
        badge_->setText(QStringLiteral("Unsaved"));
        badge_->setStyleSheet(QStringLiteral("color: %1;").arg(palette.reconnecting.name()));
        badge_->show();
    } else {
        badge_->clear();
        badge_->hide();
    }
    // Last, because the steps above may have hidden, disabled or replaced the widget that had the
    // keyboard.
    keepFocus();
}

void EditorTabView::refreshContent() {
    if (tab_->isLoading()) {
        content_->setCurrentIndex(0);
        // The pointer is cleared at once, so that the next successful load makes a new text area,
        // while the widget itself lives until the event loop deletes it.
        if (editor_) editor_->deleteLater();
        editor_ = nullptr;
        return;
    }
    if (tab_->didFail()) {
        content_->setCurrentIndex(1);
        // load() sets the status before it raises didFail, so the failure's own sentence is
        // normally there; the general one covers an empty status.
        errorText_->setText(tab_->status().value_or(EditorTab::loadFailedText));
        if (editor_) editor_->deleteLater();
        editor_ = nullptr;
        return;
    }
    if (!editor_) {
        // Made anew after every load: it takes the keyboard, caret at the start.
        auto* editor = new PlainTextEditor(tab_->text(), PlainTextEditor::InitialFocus::take, textPage_);
        editor->setObjectName(QStringLiteral("editorTextArea"));
        // Goes in at 0, which moves the stretch to 1, where it is looked for next. After a reload,
        // position 1 holds the status line or the old text area awaiting deletion; neither is a
        // spacer, so nothing is removed.
        static_cast<QVBoxLayout*>(textPage_->layout())->insertWidget(0, editor, 1);
        // The stretch that held the place while there was no editor.
        if (auto* spacer = textPage_->layout()->itemAt(1); spacer && spacer->spacerItem())
            delete textPage_->layout()->takeAt(1);
        connect(editor, &PlainTextEditor::textEdited, this, [this](const QString& text) {
            // The editor has the text already: it is not handed back.
            takingEdit_ = true;
            tab_->setText(text);
            takingEdit_ = false;
        });
        editor_ = editor;
        setTabOrder(editor_, parts_[0].button);
    }
    editor_->setEditable(!tab_->readOnly());
    content_->setCurrentIndex(2);
    // On this page the status is a failed save, a lost connection or the note about invalid UTF-8.
    // It shows below the text, which stays in place, so a failed save costs no edits.
    const auto& status = tab_->status();
    statusLine_->setText(status.value_or(QString()));
    statusLine_->setVisible(status.has_value());
}

void EditorTabView::refreshToolbar() {
    const Palette& palette = theme_.palette();
    shown_ = editorToolbarButtons(*tab_, canBackToDir_);
    for (std::size_t i = 0; i < parts_.size(); ++i) {
        const EditorToolbarButton& face = shown_[i];
        Parts& parts = parts_[i];
        const QColor ink = face.enabled ? palette.textSecondary : palette.textFaint;
        parts.icon->setPixmap(symbolPixmap(face.symbol, buttonSymbolSize, ink, devicePixelRatioF()));
        parts.label->setStyleSheet(QStringLiteral("color: %1;").arg(ink.name()));
        parts.shortcut->setStyleSheet(QStringLiteral("color: %1;").arg(palette.textFaint.name()));
        parts.button->setVisible(face.shown);
        parts.button->setEnabled(face.enabled);
        // The labels' fonts come from the style sheet: measured once polished.
        for (QLabel* label : {parts.icon, parts.label, parts.shortcut}) label->ensurePolished();
        // A QPushButton sizes itself by its own text and icon, which are empty here; without this
        // minimum the labels inside would be cut off.
        parts.button->setMinimumSize(parts.button->layout()->sizeHint());
    }
}

void EditorTabView::keepFocus() {
    // A button that went away or off, or a text area that was replaced,
    // leaves the keyboard nowhere: it goes to the text, else the first
    // button that takes it.
    if (!isVisible() || discardAlert_) return;
    QWidget* focused = QApplication::focusWidget();
    // The keyboard is on a usable widget of this view: leave it there.
    if (focused && focused != this && isAncestorOf(focused) && focused->isVisible() && focused->isEnabled()) return;
    // It is on a visible widget elsewhere in the same window, such as another pane: a refresh here
    // must not pull it away. With the focus in another window the code goes on, and setFocus then
    // settles which widget gets the keyboard when this window becomes active.
    if (focused && !isAncestorOf(focused) && focused != this && focused->window() == window() &&
        focused->isVisible())
        return;
    if (editor_ && content_->currentIndex() == 2) {
        editor_->setFocus(Qt::OtherFocusReason);
        return;
    }
    // Goes in toolbar order. Example: after a failed load of an editable tab Edit is hidden and
    // Save and Discard are disabled, so the search moves on to Back to dir.
    for (const Parts& parts : parts_) {
        if (parts.button->isVisible() && parts.button->isEnabled()) {
            parts.button->setFocus(Qt::OtherFocusReason);
            return;
        }
    }
}

void EditorTabView::applyTheme() {
    const Palette& palette = theme_.palette();
    // The rules match by object name, so renaming a widget in the building code drops its colours.
    // The four arguments fill %1 to %4 in order; %1 serves both the view and its buttons.
    setStyleSheet(QStringLiteral("#editorTabView { background: %1; }"
                                 "#editorHeader, #editorToolbar, #editorStatusLine { background: %2; }"
                                 "#editorDivider { background: %3; }"
                                 "#editorToolbarButton { background: %1; border: none; border-radius: 6px; }"
                                 "#editorTextArea { color: %4; }")
                      .arg(palette.terminalBackground.name(), palette.raisedSurface.name(),
                           palette.borderSubtle.name(), palette.textPrimary.name()));
    // A pixmap takes no colour from a style sheet, so symbols are drawn again for each theme.
    symbol_->setPixmap(symbolPixmap(QStringLiteral("doc.text"), symbolSize, palette.accentLight, devicePixelRatioF()));
    name_->setStyleSheet(QStringLiteral("color: %1;").arg(palette.textPrimary.name()));
    source_->setStyleSheet(QStringLiteral("color: %1;").arg(palette.textFaint.name()));
    statusLine_->setStyleSheet(QStringLiteral("color: %1;").arg(palette.dangerText.name()));
    errorSymbol_->setPixmap(symbolPixmap(QStringLiteral("exclamationmark.triangle.fill"), errorSymbolSize,
                                         palette.dangerText, devicePixelRatioF()));
    errorText_->setStyleSheet(QStringLiteral("color: %1;").arg(palette.textMuted.name()));
    spinner_->setColor(palette.textMuted);
    // Badge, toolbar symbols and button labels carry colours set in refresh(), which would
    // otherwise keep the old theme until the tab next changed.
    refresh();
}

}  // namespace orrindel
