/*
 * Derives the seven buttons from the state of both panes and fits their texts to the width at
 * hand. Signals from the tab, the panes and the theme lead to refresh, which gathers the input,
 * recomputes the faces into shown_ and repaints the buttons; a resize repeats only the fitting.
 * Clicks, accessors and fitting all read shown_ by the same index as buttons_, so the two arrays
 * must keep one order.
 */
#include <app/sftp-tab/SFTPFunctionRow.hpp>

#include <app/platform/Icons.hpp>
#include <app/platform/Shortcuts.hpp>
#include <app/sftp-panes/PaneModel.hpp>
#include <app/sftp-panes/SFTPTab.hpp>
#include <app/ui/ThemeManager.hpp>

#include <file-transfer/FileProvider.hpp>

#include <QFontDatabase>
#include <QHBoxLayout>
#include <QLabel>
#include <QPushButton>

#include <algorithm>

namespace orrindel {

namespace {

// Takes the first combination of the pane shortcut and, for `shift`, adds Shift to the modifiers
// it already has: Ctrl+D becomes "Ctrl+Shift+D". Portable text keeps the spelling the same on
// every platform.
QString paneKeyText(Qt::Key key, bool shift = false) {
    QKeyCombination combination = commandShortcut(key, ShortcutScope::pane)[0];
    if (shift) combination = QKeyCombination(combination.keyboardModifiers() | Qt::ShiftModifier, key);
    return QKeySequence(combination).toString(QKeySequence::PortableText);
}

}  // namespace

QString FunctionButton::toolTip() const {
    return label + QStringLiteral(" (") + shortcut + QStringLiteral(")");
}

// Depends on the input alone. Actions within one pane need a provider on the active side; copy and
// move need one on both. With a remote active pane, a local other pane and three selected paths,
// the third button reads "Download All"; between two panes of the same kind it reads "Copy All".
std::array<FunctionButton, 7> functionButtons(const FunctionRowInput& input) {
    const bool one = input.activeHasProvider;
    const bool both = input.activeHasProvider && input.otherHasProvider;
    const QString all = input.activeSelection > 1 ? QStringLiteral(" All") : QString();
    QString transfer = QStringLiteral("Copy");
    QString transferSymbol = QStringLiteral("doc.on.doc");
    if (input.activeIsRemote && !input.otherIsRemote) {
        transfer = QStringLiteral("Download");
        transferSymbol = QStringLiteral("arrow.down");
    } else if (!input.activeIsRemote && input.otherIsRemote) {
        transfer = QStringLiteral("Upload");
        transferSymbol = QStringLiteral("arrow.up");
    }
    return {{
        {QStringLiteral("View"), QStringLiteral("eye"), paneKeyText(Qt::Key_Y), one, PaneAction::view},
        {QStringLiteral("Edit"), QStringLiteral("pencil"), paneKeyText(Qt::Key_Return), one, PaneAction::edit},
        {transfer + all, transferSymbol, paneKeyText(Qt::Key_D), both, PaneAction::copy},
        {QStringLiteral("Move") + all, QStringLiteral("scissors"), paneKeyText(Qt::Key_D, true), both,
         PaneAction::move},
        {QStringLiteral("New Folder"), QStringLiteral("folder.badge.plus"), paneKeyText(Qt::Key_N, true), one,
         PaneAction::newFolder},
        {QStringLiteral("Delete") + all, QStringLiteral("trash"), paneKeyText(Qt::Key_Backspace), one,
         PaneAction::delete_},
        {QStringLiteral("Reset"), QStringLiteral("arrow.counterclockwise"), paneKeyText(Qt::Key_R), one,
         PaneAction::reset},
    }};
}

// The signals are connected and refresh runs last, since it needs the buttons, the labels and the
// two base fonts in place.
SFTPFunctionRow::SFTPFunctionRow(SFTPTab& tab, std::shared_ptr<PaneModel> left, std::shared_ptr<PaneModel> right,
                                 ThemeManager& theme, QWidget* parent)
    : QWidget(parent), tab_(&tab), left_(std::move(left)), right_(std::move(right)), theme_(theme) {
    setObjectName(QStringLiteral("sftpFunctionRow"));
    setAttribute(Qt::WA_StyledBackground);
    auto* row = new QHBoxLayout(this);
    row->setContentsMargins(10, 7, 10, 7);
    row->setSpacing(6);
    for (std::size_t i = 0; i < buttons_.size(); ++i) {
        Parts& parts = buttons_[i];
        parts.button = new QPushButton(this);
        parts.button->setObjectName(QStringLiteral("functionButton"));
        parts.button->setFocusPolicy(Qt::TabFocus);
        parts.button->setSizePolicy(QSizePolicy::Expanding, QSizePolicy::Fixed);
        auto* content = new QHBoxLayout(parts.button);
        content->setContentsMargins(6, 9, 6, 9);
        content->setSpacing(6);
        parts.icon = new QLabel(parts.button);
        parts.label = new QLabel(parts.button);
        parts.shortcut = new QLabel(parts.button);
        for (QLabel* label : {parts.icon, parts.label, parts.shortcut}) {
            // The labels lie on top of the button, so they let the mouse through; otherwise a
            // press on the text would not reach it.
            label->setAttribute(Qt::WA_TransparentForMouseEvents);
            label->setTextFormat(Qt::PlainText);
        }
        QFont mono = QFontDatabase::systemFont(QFontDatabase::FixedFont);
        mono.setPointSizeF(font().pointSizeF());
        mono.setWeight(QFont::Medium);
        parts.shortcut->setFont(mono);
        // The unscaled fonts are kept because each fitting starts from them. Scaling the fonts
        // currently shown would shrink the texts further with every resize, and they could not
        // grow back.
        shortcutFont_ = mono;
        labelFont_ = parts.label->font();
        content->addStretch(1);
        content->addWidget(parts.icon);
        content->addWidget(parts.label);
        content->addWidget(parts.shortcut);
        content->addStretch(1);
        // A push button sizes itself by its own text and icon, which stay empty here, so the
        // height has to come from the layout inside it. The small minimum width lets the row
        // narrow and leaves the rest to fitTexts.
        parts.button->setMinimumHeight(content->sizeHint().height());
        parts.button->setMinimumWidth(40);
        // Captures the index, not the action, so a click posts whatever the last refresh put
        // there. Nothing is posted once the tab is gone.
        connect(parts.button, &QPushButton::clicked, this, [this, i] {
            if (tab_ && shown_[i].enabled) tab_->postAction(shown_[i].action);
        });
        row->addWidget(parts.button, 1);
    }
    connect(&tab, &SFTPTab::activeSideChanged, this, &SFTPFunctionRow::refresh);
    for (const auto& pane : {left_, right_}) {
        connect(pane.get(), &PaneModel::providerChanged, this, &SFTPFunctionRow::refresh);
        connect(pane.get(), &PaneModel::selectionChanged, this, &SFTPFunctionRow::refresh);
    }
    connect(&theme_, &ThemeManager::currentChanged, this, &SFTPFunctionRow::refresh);
    refresh();
}

// An index outside 0 to 6 throws from at(); a negative one turns into a huge unsigned value and
// throws too.
QString SFTPFunctionRow::labelText(int index) const { return shown_.at(static_cast<std::size_t>(index)).label; }

QString SFTPFunctionRow::shortcutText(int index) const { return shown_.at(static_cast<std::size_t>(index)).shortcut; }

// Without a tab the defaults stand, which disables every button. A pane without a provider counts
// as local, so a remote pane beside an empty one still reads "Download", only disabled.
FunctionRowInput SFTPFunctionRow::input() const {
    FunctionRowInput made;
    if (!tab_) return made;
    const bool leftActive = tab_->activeSide() == SFTPTab::Side::left;
    const auto& active = leftActive ? left_ : right_;
    const auto& other = leftActive ? right_ : left_;
    made.activeHasProvider = active->provider() != nullptr;
    made.activeIsRemote = made.activeHasProvider && active->provider()->isRemote();
    made.otherHasProvider = other->provider() != nullptr;
    made.otherIsRemote = made.otherHasProvider && other->provider()->isRemote();
    made.activeSelection = active->selection().size();
    return made;
}

// Sets the whole texts first and leaves the cutting to fitTexts at the end, which must run after
// shown_ is replaced because new labels can need another scale.
void SFTPFunctionRow::refresh() {
    const Palette& palette = theme_.palette();
    shown_ = functionButtons(input());
    setStyleSheet(QStringLiteral("#sftpFunctionRow { background: %1; }"
                                 "#functionButton { background: %2; border: none; border-radius: 7px; }")
                      .arg(palette.raisedSurface.name(), palette.terminalBackground.name()));
    for (std::size_t i = 0; i < buttons_.size(); ++i) {
        const FunctionButton& face = shown_[i];
        Parts& parts = buttons_[i];
        const QColor ink = face.enabled ? palette.textSecondary : palette.textFaint;
        parts.icon->setPixmap(symbolPixmap(face.symbol, 14, ink, devicePixelRatioF()));
        parts.label->setText(face.label);
        parts.label->setStyleSheet(QStringLiteral("color: %1;").arg(ink.name()));
        parts.shortcut->setText(face.shortcut);
        parts.shortcut->setStyleSheet(QStringLiteral("color: %1;").arg(palette.textFaint.name()));
        parts.button->setEnabled(face.enabled);
        parts.button->setToolTip(face.toolTip());
        parts.button->setAccessibleName(face.label);
    }
    fitTexts();
}

void SFTPFunctionRow::resizeEvent(QResizeEvent* event) {
    QWidget::resizeEvent(event);
    fitTexts();
}

namespace {

constexpr double smallestTextScale = 0.6;
constexpr double textScaleStep = 0.05;

QFont scaled(const QFont& font, double scale) {
    QFont made = font;
    made.setPointSizeF(font.pointSizeF() * scale);
    return made;
}

}  // namespace

// A button 150 wide leaves 112 for its texts; one of 38 or less leaves 0, never a negative width.
int SFTPFunctionRow::textRoom(int index) const {
    // The button less its padding, the icon and two gaps.
    return std::max(0, buttons_.at(static_cast<std::size_t>(index)).button->width() - 12 - 14 - 12);
}

double SFTPFunctionRow::commonTextScale() const {
    // The largest step at which every button's texts fit, so that the row
    // reads at one size; at the smallest, what still does not fit is cut.
    double scale = 1.0;
    // Tries 1.0, 0.95 and so on down to 0.65; 0.6 is then returned without measuring, as nothing
    // smaller is allowed. The tiny margin absorbs the rounding of repeated subtraction, which
    // could otherwise add a pass at 0.6.
    for (; scale > smallestTextScale + 1e-9; scale -= textScaleStep) {
        const QFontMetrics label(scaled(labelFont_, scale));
        const QFontMetrics shortcut(scaled(shortcutFont_, scale));
        bool fits = true;
        for (std::size_t i = 0; i < buttons_.size() && fits; ++i) {
            // The 2 matches the extra pixel fitTexts gives each of the two labels.
            const int needed =
                label.horizontalAdvance(shown_[i].label) + shortcut.horizontalAdvance(shown_[i].shortcut) + 2;
            fits = needed <= textRoom(static_cast<int>(i));
        }
        if (fits) break;
    }
    return std::max(scale, smallestTextScale);
}

// Cuts from the whole texts in shown_, not from what the labels show, so a widened button gets its
// full text back.
void SFTPFunctionRow::fitTexts() {
    const double scale = commonTextScale();
    const QFont label = scaled(labelFont_, scale);
    const QFont shortcut = scaled(shortcutFont_, scale);
    const QFontMetrics labelMetrics(label);
    const QFontMetrics shortcutMetrics(shortcut);
    for (std::size_t i = 0; i < buttons_.size(); ++i) {
        Parts& parts = buttons_[i];
        const FunctionButton& face = shown_[i];
        const int room = textRoom(static_cast<int>(i));
        // Still too wide at the smallest size: the key gives way first, then
        // the label, each cut short with an ellipsis, so that neither is
        // drawn over the other; the tooltip keeps both whole.
        const QString labelShown = labelMetrics.elidedText(face.label, Qt::ElideRight, std::max(0, room - 2));
        // With a room of 100 and a label 70 wide, the key gets 28. A label that takes all 98
        // leaves 0, and the key disappears.
        const int shortcutRoom = room - 2 - labelMetrics.horizontalAdvance(labelShown);
        const QString shortcutShown =
            shortcutRoom > 0 ? shortcutMetrics.elidedText(face.shortcut, Qt::ElideRight, shortcutRoom) : QString();
        parts.label->setFont(label);
        parts.shortcut->setFont(shortcut);
        parts.label->setText(labelShown);
        parts.shortcut->setText(shortcutShown);
        // Fixed widths stop the layout from squeezing the labels again; the stretches on both
        // sides then centre the group.
        parts.label->setFixedWidth(labelMetrics.horizontalAdvance(labelShown) + 1);
        parts.shortcut->setFixedWidth(shortcutMetrics.horizontalAdvance(shortcutShown) + 1);
    }
}

}  // namespace orrindel
