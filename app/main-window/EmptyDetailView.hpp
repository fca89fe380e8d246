#pragma once

#include <QWidget>

class QLabel;

namespace orrindel {

class ThemeManager;

// What the detail column shows where nothing is open: the terminal symbol
// and a hint at the first step, on the terminal background.
class EmptyDetailView final : public QWidget {
    Q_OBJECT
public:
    static inline const QString noVaultText = QStringLiteral("Create a vault, then add a host");
    static inline const QString hintText =
        QStringLiteral("Double-click a host to connect, or Ctrl+Shift+T for a local terminal");

    explicit EmptyDetailView(ThemeManager& theme, QWidget* parent = nullptr);

    // The hint while a vault exists, else the first step.
    void setHasVaults(bool hasVaults);
    QLabel* textLabel() const noexcept { return text_; }

private:
    void applyTheme();

    ThemeManager& theme_;
    QLabel* symbol_;
    QLabel* text_;
};

}  // namespace orrindel
