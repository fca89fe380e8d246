/*
 * Lets the user choose the colour theme, the terminal font family and its size, and shows a
 * one-line sample of that font. A click on a theme row goes to ThemeManager, whose currentChanged
 * signal comes back through refreshChecks to move the checkmark. The picker and the spin box lead
 * to storeFontName and storeFontSize, which write the preference, redraw the sample and then
 * announce the change. The sample is fitted again whenever its label is resized. Filling the
 * controls must not count as a choice, so the size is set before its signal is connected and the
 * font list is rebuilt with signals blocked.
 */
#include <app/shell/settings/AppearanceSettings.hpp>

#include <app/platform/AppNotifications.hpp>
#include <app/platform/Preferences.hpp>
#include <app/shell/settings/MonospacedFontFamilies.hpp>
#include <app/shell/settings/SettingsForm.hpp>
#include <app/shell/settings/ThemeSwatch.hpp>
#include <app/ui/ThemeManager.hpp>
#include <app/ui/ThemedWidgets.hpp>

#include <QComboBox>
#include <QEvent>
#include <QFontDatabase>
#include <QFontMetricsF>
#include <QHBoxLayout>
#include <QLabel>
#include <QPushButton>
#include <QSpinBox>

#include <algorithm>
#include <cmath>

namespace orrindel {

namespace {

// The picker's first two entries: the system font and a separator.
constexpr int firstFamilyIndex = 2;

}  // namespace

AppearanceSettings::AppearanceSettings(ThemeManager& theme, Preferences& preferences,
                                       AppNotifications& notifications, QWidget* parent)
    : QWidget(parent),
      theme_(theme),
      preferences_(preferences),
      notifications_(notifications),
      fontName_(preferences.terminalFontName()),
      fontPicker_(new QComboBox),
      size_(new QSpinBox),
      preview_(plainLabel(QString::fromLatin1(previewText))) {
    auto* themeRows = new QWidget;
    auto* themeLayout = new QVBoxLayout(themeRows);
    themeLayout->setContentsMargins(0, 0, 0, 0);
    themeLayout->setSpacing(2);
    for (ThemeID id : allThemeIDs) {
        auto* button = new QPushButton;
        button->setFlat(true);
        button->setObjectName(QStringLiteral("themeRow-") + rawValue(id));
        button->setMinimumHeight(28);
        auto* layout = new QHBoxLayout(button);
        layout->setContentsMargins(6, 2, 6, 2);
        layout->setSpacing(12);
        layout->addWidget(new ThemeSwatch(orrindel::palette(id)), 0, Qt::AlignVCenter);
        QLabel* name = plainLabel(displayName(id));
        // Keeps the label out of the search for the widget under the pointer, so the whole row
        // acts as one button.
        name->setAttribute(Qt::WA_TransparentForMouseEvents);
        layout->addWidget(name, 0, Qt::AlignVCenter);
        layout->addStretch(1);
        QLabel* check = plainLabel(QStringLiteral("✓"));
        check->setAttribute(Qt::WA_TransparentForMouseEvents);
        layout->addWidget(check, 0, Qt::AlignVCenter);
        themeLayout->addWidget(button);
        rows_.push_back({id, button, check});
        // The id is captured by value, since the loop variable is gone by the time a click
        // arrives.
        connect(button, &QPushButton::clicked, this, [this, id] { theme_.setCurrent(id); });
    }

    // The system item's data is an empty string, which previewFont reads as the system's fixed
    // font. An empty fontName_ therefore selects this entry in loadFontFamilies.
    fontPicker_->addItem(QString::fromLatin1(systemFontItem), QString());
    fontPicker_->insertSeparator(1);
    size_->setRange(8, 24);
    size_->setSingleStep(1);
    size_->setSuffix(QStringLiteral(" pt"));
    // The box holds whole points from 8 to 24: a stored 12.5 shows as 13, a stored 30 as 24. As
    // valueChanged is not connected yet, the adjusted number is not written back.
    size_->setValue(static_cast<int>(std::lround(preferences.terminalFontSize())));
    refreshPreview();
    preview_->setWordWrap(false);
    // Takes the form's width, not the text's: the font shrinks to fit instead.
    preview_->setSizePolicy(QSizePolicy::Ignored, QSizePolicy::Preferred);
    // Sends the label's resize events through eventFilter, as a new width calls for a new fit.
    preview_->installEventFilter(this);

    auto* form = new SettingsForm(this);
    form->addSection(QStringLiteral("Theme"), {themeRows});
    form->addSection(QStringLiteral("Terminal font"),
                     {rowOf({plainLabel(QStringLiteral("Font")), fontPicker_}),
                      rowOf({plainLabel(QStringLiteral("Size")), nullptr, size_}), preview_});
    QLabel* note = styledLabel(QStringLiteral("Theme and font apply everywhere immediately, including open terminals."),
                               QStringLiteral("secondary"), QStringLiteral("caption"));
    note->setWordWrap(true);
    form->addSection({}, {note});

    // The signal reports later changes only, so the row of the current theme has to be marked once
    // here.
    refreshChecks();
    connect(&theme_, &ThemeManager::currentChanged, this, &AppearanceSettings::refreshChecks);
    connect(fontPicker_, &QComboBox::currentIndexChanged, this, &AppearanceSettings::storeFontName);
    connect(size_, &QSpinBox::valueChanged, this, &AppearanceSettings::storeFontSize);
    loadFontFamilies();
}

QPushButton* AppearanceSettings::themeRow(ThemeID id) const {
    for (const ThemeRow& row : rows_) {
        if (row.id == id) return row.button;
    }
    return nullptr;
}

bool AppearanceSettings::themeRowChecked(ThemeID id) const {
    for (const ThemeRow& row : rows_) {
        // Asks for the label's own hidden flag, because isVisible() would be false for a marked
        // row too while the tab is off screen.
        if (row.id == id) return !row.check->isHidden();
    }
    return false;
}

void AppearanceSettings::refreshChecks() {
    for (const ThemeRow& row : rows_) row.check->setVisible(row.id == theme_.current());
}

QStringList AppearanceSettings::fontFamilies() const {
    QStringList families;
    for (int i = firstFamilyIndex; i < fontPicker_->count(); ++i) families.append(fontPicker_->itemText(i));
    return families;
}

void AppearanceSettings::refreshPreview() {
    const QString text = QString::fromLatin1(previewText);
    // Each call starts from the full chosen size, so the sample grows back when the label gets
    // wider.
    QFont font = previewFont();
    // At 12 pt the floor is 8.4. The loop steps through 11.75 and 11.5 down to 8.5, and std::max
    // then turns 8.25 into 8.4, which ends it.
    const qreal smallest = font.pointSizeF() * smallestPreviewScale;
    // Without a positive width there is nothing to fit into: the loop and the ellipsis are both
    // skipped and the whole text is set.
    const int room = preview_->contentsRect().width();
    // Hinted advances do not scale in proportion: step down until it fits.
    while (room > 0 && font.pointSizeF() > smallest &&
           QFontMetricsF(font, preview_).horizontalAdvance(text) > room) {
        font.setPointSizeF(std::max(smallest, font.pointSizeF() - 0.25));
    }
    preview_->setFont(font);
    // Too long even at its smallest: the end gives way to an ellipsis rather
    // than being cut through a letter.
    preview_->setText(room > 0 ? QFontMetrics(font, preview_).elidedText(text, Qt::ElideRight, room) : text);
}

bool AppearanceSettings::eventFilter(QObject* watched, QEvent* event) {
    if (watched == preview_ && event->type() == QEvent::Resize) refreshPreview();
    // The event is passed on and not consumed, so the label still handles its own resize.
    return QWidget::eventFilter(watched, event);
}

void AppearanceSettings::showEvent(QShowEvent* event) {
    loadFontFamilies();
    QWidget::showEvent(event);
}

void AppearanceSettings::loadFontFamilies() {
    // Rebuilding the list is no choice of the user's: nothing is stored.
    const QSignalBlocker quiet(fontPicker_);
    while (fontPicker_->count() > firstFamilyIndex) fontPicker_->removeItem(firstFamilyIndex);
    // The name serves as text and as data; the selection and storeFontName go by the data.
    for (const QString& family : monospacedFontFamilies()) fontPicker_->addItem(family, family);
    // A family no longer installed selects no item, and stays stored until
    // another is picked.
    fontPicker_->setCurrentIndex(fontPicker_->findData(fontName_));
}

QFont AppearanceSettings::previewFont() const {
    QFont font = fontName_.isEmpty() ? QFontDatabase::systemFont(QFontDatabase::FixedFont) : QFont(fontName_);
    // The size comes from the spin box, so the sample follows it in whole points.
    font.setPointSizeF(size_->value());
    font.setWeight(QFont::Normal);
    return font;
}

void AppearanceSettings::storeFontName(int index) {
    // Index -1 stands for no selection, as when the stored family is not installed. Returning here
    // keeps that name stored.
    if (index < 0) return;
    const QString name = fontPicker_->itemData(index).toString();
    // Picking the family already in use stores and announces nothing.
    if (name == fontName_) return;
    fontName_ = name;
    preferences_.setTerminalFontName(name);
    refreshPreview();
    emit notifications_.terminalPrefsChanged();
}

void AppearanceSettings::storeFontSize(int points) {
    preferences_.setTerminalFontSize(points);
    refreshPreview();
    emit notifications_.terminalPrefsChanged();
}

}  // namespace orrindel
