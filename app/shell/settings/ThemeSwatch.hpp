#pragma once

#include <app/ui/Palette.hpp>

#include <QWidget>

namespace orrindel {

// A theme's chip: its accent and status colours as four dots on its terminal
// background, the same in every window scheme.
class ThemeSwatch final : public QWidget {
    Q_OBJECT
public:
    explicit ThemeSwatch(const Palette& palette, QWidget* parent = nullptr);
    QSize sizeHint() const override;

protected:
    void paintEvent(QPaintEvent* event) override;

private:
    const Palette& palette_;
};

}  // namespace orrindel
