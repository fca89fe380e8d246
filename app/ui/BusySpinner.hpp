#pragma once

#include <QColor>
#include <QTimer>
#include <QWidget>

namespace orrindel {

// A small turning arc shown while the vault's key is derived; it turns only
// while visible.
class BusySpinner final : public QWidget {
    Q_OBJECT
public:
    explicit BusySpinner(QWidget* parent = nullptr);
    void setColor(const QColor& color);

protected:
    void paintEvent(QPaintEvent* event) override;
    void showEvent(QShowEvent* event) override;
    void hideEvent(QHideEvent* event) override;

private:
    QTimer timer_;
    QColor color_;
    int angle_ = 0;
};

}  // namespace orrindel
