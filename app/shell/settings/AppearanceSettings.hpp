#pragma once

#include <app/ui/Palette.hpp>

#include <QFont>
#include <QWidget>

#include <vector>

class QComboBox;
class QLabel;
class QPushButton;
class QSpinBox;

namespace orrindel {

class AppNotifications;
class Preferences;
class ThemeManager;

// The colour theme and the terminals' font. A font change is stored first and
// then announced with terminalPrefsChanged; the font list is rebuilt each time
// the tab is shown.
class AppearanceSettings final : public QWidget {
    Q_OBJECT
public:
    static constexpr const char* systemFontItem = "System (monospace)";
    static constexpr const char* previewText = "The quick brown fox 0123 ()[]{} => != <= ~/.ssh";
    // The preview's font shrinks to no less than this share of its size to fit.
    static constexpr qreal smallestPreviewScale = 0.7;

    AppearanceSettings(ThemeManager& theme, Preferences& preferences, AppNotifications& notifications,
                       QWidget* parent = nullptr);

    QPushButton* themeRow(ThemeID id) const;
    // Whether the row of id shows the checkmark.
    bool themeRowChecked(ThemeID id) const;
    QComboBox* fontPicker() const noexcept { return fontPicker_; }
    QSpinBox* sizeStepper() const noexcept { return size_; }
    QLabel* preview() const noexcept { return preview_; }

    // The family names the picker offers after its system item, in order.
    QStringList fontFamilies() const;
    void loadFontFamilies();
    QFont previewFont() const;

protected:
    void showEvent(QShowEvent* event) override;
    bool eventFilter(QObject* watched, QEvent* event) override;

private:
    struct ThemeRow {
        ThemeID id;
        QPushButton* button;
        QLabel* check;
    };

    void refreshChecks();
    // The preview in its font, shrunk to as little as 0.7 of its size to fit on one line.
    void refreshPreview();
    void storeFontName(int index);
    void storeFontSize(int points);

    ThemeManager& theme_;
    Preferences& preferences_;
    AppNotifications& notifications_;
    QString fontName_;
    std::vector<ThemeRow> rows_;
    QComboBox* fontPicker_;
    QSpinBox* size_;
    QLabel* preview_;
};

}  // namespace orrindel
