/*
 * Turns keys and clicks into either a new selection or a run of one choice's action. Both the key
 * capture's claim check and handleKey ask decideKey, which reads only its arguments, so a key is
 * claimed by the same rule that handles it. Keys, buttons and the backdrop all reach an action
 * through run, which drops a missing or out-of-range index. The selection is drawn by applyLook
 * alone, so each change of sel_ or of the theme must be followed by a call to it.
 */
#include <app/sftp-tab/KeyNavConfirm.hpp>

#include <app/platform/Shortcuts.hpp>
#include <app/sftp-panes/KeyCapture.hpp>
#include <app/ui/ThemeManager.hpp>
#include <app/ui/ThemedWidgets.hpp>

#include <QEvent>
#include <QHBoxLayout>
#include <QKeyEvent>
#include <QLabel>
#include <QMouseEvent>
#include <QPainter>
#include <QPushButton>
#include <QVBoxLayout>

#include <algorithm>

namespace orrindel {

namespace {

using Kind = KeyNavConfirm::Choice::Kind;

// Gives the position of the first match: with normal, destructive, cancel in that order, cancel
// gives 2. No match gives no index, which run later ignores.
std::optional<std::int64_t> firstOfKind(const std::vector<KeyNavConfirm::Choice>& choices, Kind kind) {
    const auto found = std::find_if(choices.begin(), choices.end(), [kind](const auto& c) { return c.kind == kind; });
    if (found == choices.end()) return std::nullopt;
    return static_cast<std::int64_t>(found - choices.begin());
}

// Builds a style sheet colour; the alpha fraction becomes a whole number up to 255 with the rest
// cut off, so 0.22 gives 56.
QString rgba(const QColor& color, double alpha) {
    return QStringLiteral("rgba(%1, %2, %3, %4)")
        .arg(color.red())
        .arg(color.green())
        .arg(color.blue())
        .arg(static_cast<int>(alpha * 255));
}

}  // namespace

std::optional<KeyNavConfirm::KeyEffect> KeyNavConfirm::decideKey(int key, Qt::KeyboardModifiers modifiers,
                                                                const std::vector<Choice>& choices, std::int64_t sel) {
    const auto count = static_cast<std::int64_t>(choices.size());
    switch (key) {
    case Qt::Key_Return:
    case Qt::Key_Enter:
    case Qt::Key_Space: {
        std::optional<std::int64_t> index;
        // A selection outside the list still yields a run effect, only without an index: the key
        // is taken and nothing happens.
        if (sel >= 0 && sel < count) index = sel;
        return KeyEffect{KeyEffect::Kind::run, index};
    }
    case Qt::Key_Backspace:
    case Qt::Key_Delete:
        // Command-Delete is Ctrl+Backspace here; without it the key is not ours.
        if (!paneCommandModifiers(modifiers).command) return std::nullopt;
        return KeyEffect{KeyEffect::Kind::run, firstOfKind(choices, Kind::destructive)};
    case Qt::Key_Escape: return KeyEffect{KeyEffect::Kind::run, firstOfKind(choices, Kind::cancel)};
    // Both arrows clamp at the ends. With three choices and sel 2, Right gives min(3, 2) = 2,
    // still a select effect, so the key is taken at the edge instead of passing on.
    case Qt::Key_Left: return KeyEffect{KeyEffect::Kind::select, std::max<std::int64_t>(sel - 1, 0)};
    case Qt::Key_Right: return KeyEffect{KeyEffect::Kind::select, std::min<std::int64_t>(sel + 1, count - 1)};
    default: return std::nullopt;
    }
}

KeyNavConfirm::KeyNavConfirm(QString title, std::optional<QString> message, std::vector<Choice> choices,
                             std::int64_t defaultIndex, ThemeManager& theme, QWidget* parent)
    : QWidget(parent),
      title_(std::move(title)),
      message_(std::move(message)),
      choices_(std::move(choices)),
      sel_(defaultIndex),
      theme_(theme) {
    setObjectName(QStringLiteral("keyNavConfirm"));
    // Clicks on the overlay must not travel on to the parent, which is the widget being covered.
    setAttribute(Qt::WA_NoMousePropagation);
    // Focus stays inside while the dialog is up.
    setFocusPolicy(Qt::NoFocus);

    auto* outer = new QVBoxLayout(this);
    outer->setContentsMargins(16, 16, 16, 16);
    outer->addStretch(1);
    auto* middle = new QHBoxLayout;
    middle->addStretch(1);

    card_ = new QWidget(this);
    card_->setObjectName(QStringLiteral("confirmCard"));
    // Makes Qt paint the background and border that applyLook gives this plain widget through its
    // style sheet.
    card_->setAttribute(Qt::WA_StyledBackground);
    card_->setFixedWidth(420);
    card_->setMaximumWidth(420);
    card_->setSizePolicy(QSizePolicy::Preferred, QSizePolicy::Fixed);
    auto* column = new QVBoxLayout(card_);
    column->setContentsMargins(20, 20, 20, 20);
    column->setSpacing(14);
    titleLabel_ = styledLabel(title_, QStringLiteral("primary"), {}, card_);
    QFont headline = titleLabel_->font();
    headline.setWeight(QFont::DemiBold);
    titleLabel_->setFont(headline);
    titleLabel_->setWordWrap(true);
    column->addWidget(titleLabel_);
    // Without a message messageLabel_ stays null, so its users have to check it.
    if (message_) {
        messageLabel_ = styledLabel(*message_, QStringLiteral("muted"), QStringLiteral("callout"), card_);
        messageLabel_->setWordWrap(true);
        column->addWidget(messageLabel_);
    }
    auto* row = new QHBoxLayout;
    row->setSpacing(10);
    row->addStretch(1);
    for (std::size_t i = 0; i < choices_.size(); ++i) {
        auto* button = new QPushButton(choices_[i].title, card_);
        button->setObjectName(QStringLiteral("confirmChoice"));
        button->setProperty("textStyle", QStringLiteral("callout"));
        // The selection, not the focus, shows where Return goes.
        button->setFocusPolicy(Qt::NoFocus);
        button->setAutoDefault(false);
        button->setCursor(Qt::PointingHandCursor);
        // The index is captured by value and stays right because choices_ is not changed after
        // construction. A click runs its choice directly and leaves sel_ where it was.
        connect(button, &QPushButton::clicked, this, [this, i] { run(static_cast<std::int64_t>(i)); });
        buttons_.push_back(button);
        row->addWidget(button);
    }
    column->addLayout(row);

    // The keyboard's taker: behind the card, no size of its own.
    keyTarget_ = new QWidget(this);
    keyTarget_->setObjectName(QStringLiteral("confirmKeys"));
    keyTarget_->setFocusPolicy(Qt::StrongFocus);
    keyTarget_->setFixedSize(0, 0);
    keyTarget_->setAccessibleName(title_);
    keyTarget_->lower();
    capture_ = new KeyCapture(*keyTarget_);
    capture_->setOnKey([this](const QKeyEvent& event) { return handleKey(event); });
    // Reads choices_ and sel_ at the time of the key, so the claim matches what handleKey would
    // decide at that moment.
    capture_->setClaimsKey([this](const QKeyEvent& event) {
        return decideKey(event.key(), event.modifiers(), choices_, sel_).has_value();
    });
    capture_->update(true, 1);

    middle->addWidget(card_);
    middle->addStretch(1);
    outer->addLayout(middle);
    outer->addStretch(1);

    connect(&theme_, &ThemeManager::currentChanged, this, &KeyNavConfirm::applyLook);
    // The first styling has to wait until the card and all buttons exist; later ones come from
    // theme and selection changes.
    applyLook();
    // The parent must not be null. Its events are watched because a child widget is not told when
    // its parent is resized.
    parent->installEventFilter(this);
    // The filter reports only later resizes, so the starting size is taken here.
    followParent();
    raise();
}

KeyNavConfirm::~KeyNavConfirm() {
    if (parentWidget()) parentWidget()->removeEventFilter(this);
}

// Returns true for every key decideKey knows, even when the selection stays put or there is no
// choice to run; only an unknown key returns false.
bool KeyNavConfirm::handleKey(const QKeyEvent& event) {
    const auto effect = decideKey(event.key(), event.modifiers(), choices_, sel_);
    if (!effect) return false;
    if (effect->kind == KeyEffect::Kind::select) {
        // At the ends of the row the clamped index equals sel_, and restyling the buttons is
        // skipped.
        if (effect->index && *effect->index != sel_) {
            sel_ = *effect->index;
            applyLook();
        }
        return true;
    }
    run(effect->index);
    return true;
}

// The one gate before an action: an absent, negative or too large index is dropped quietly, and so
// is a choice with an empty action.
void KeyNavConfirm::run(std::optional<std::int64_t> index) {
    if (!index || *index < 0 || *index >= static_cast<std::int64_t>(choices_.size())) return;
    // The action may remove this dialog: it runs from a copy.
    const std::function<void()> action = choices_[static_cast<std::size_t>(*index)].action;
    // No member may be used after this call, since the dialog can be gone by then; callers finish
    // their own state changes first.
    if (action) action();
}

void KeyNavConfirm::applyLook() {
    const Palette& palette = theme_.palette();
    card_->setStyleSheet(QStringLiteral("#confirmCard { background: %1; border: 1px solid %2; border-radius: 10px; }")
                             .arg(palette.raisedSurface.name(), palette.borderSubtle.name()));
    for (std::size_t i = 0; i < buttons_.size(); ++i) {
        const Kind kind = choices_[i].kind;
        // The tint follows the kind of the choice but colours only the selected button; the others
        // share one neutral look.
        const QColor tint = kind == Kind::destructive ? palette.dangerText
                            : kind == Kind::cancel    ? palette.textSecondary
                                                      : palette.accent;
        const bool selected = static_cast<std::int64_t>(i) == sel_;
        // The thicker border is paid for with padding, so a button keeps its size when selected: 2
        // + 15 = 1 + 16 = 17 pixels at the sides and 2 + 6 = 1 + 7 = 8 above and below.
        const QString look =
            selected ? QStringLiteral("QPushButton#confirmChoice { color: %1; background: %2; border: 2px solid %3;"
                                      " border-radius: 7px; padding: 6px 15px; }")
                           .arg(palette.textPrimary.name(), rgba(tint, 0.22), tint.name())
                     : QStringLiteral("QPushButton#confirmChoice { color: %1; background: %2; border: 1px solid %3;"
                                      " border-radius: 7px; padding: 7px 16px; }")
                           .arg(palette.textMuted.name(), palette.fieldBackground.name(), palette.borderSubtle.name());
        buttons_[i]->setStyleSheet(look);
        buttons_[i]->setProperty("selectedChoice", selected);
    }
    update();
}

void KeyNavConfirm::followParent() {
    // The parent's rect starts at 0, 0 in its own coordinates, which are the ones a child's
    // geometry uses.
    if (QWidget* parent = parentWidget()) setGeometry(parent->rect());
}

bool KeyNavConfirm::eventFilter(QObject* watched, QEvent* event) {
    if (watched == parentWidget() && event->type() == QEvent::Resize) followParent();
    // The resize is only observed, not consumed, so the parent still handles it.
    return QWidget::eventFilter(watched, event);
}

void KeyNavConfirm::paintEvent(QPaintEvent*) {
    QPainter painter(this);
    // The dimming is black at alpha 89 (0.35 * 255, cut off); the card is a child and is painted
    // on top of it.
    painter.fillRect(rect(), QColor(0, 0, 0, static_cast<int>(0.35 * 255)));
}

void KeyNavConfirm::mousePressEvent(QMouseEvent* event) {
    // The event position and the card's geometry are both in this widget's coordinates, so they
    // compare directly. Presses on the card can arrive here too and must not count as backdrop.
    backdropPressed_ = event->button() == Qt::LeftButton && !card_->geometry().contains(event->position().toPoint());
    event->accept();
}

void KeyNavConfirm::mouseReleaseEvent(QMouseEvent* event) {
    // Press and release must both be on the backdrop, so a drag that starts on the card and ends
    // outside does not cancel the question.
    const bool onBackdrop = backdropPressed_ && event->button() == Qt::LeftButton &&
                            !card_->geometry().contains(event->position().toPoint());
    // The flag is cleared and the event accepted before run, whose action may delete this dialog.
    backdropPressed_ = false;
    event->accept();
    if (onBackdrop) run(firstOfKind(choices_, Kind::cancel));
}

void KeyNavConfirm::keyPressEvent(QKeyEvent* event) {
    // Keys the dialog does not take stop here: nothing under it may act.
    event->accept();
}

bool KeyNavConfirm::focusNextPrevChild(bool) {
    // Tab is not the dialog's, but the keyboard stays with it.
    if (keyTarget_ && !keyTarget_->hasFocus()) keyTarget_->setFocus(Qt::TabFocusReason);
    // True tells Qt that the focus move is done, so it does not look for another widget outside
    // the dialog.
    return true;
}

}  // namespace orrindel
