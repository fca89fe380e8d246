#pragma once

#include <QColor>
#include <QWidget>

namespace orrindel {

// A capsule track with a leading fill as wide as the score's share of it.
class StrengthBar final : public QWidget {
    Q_OBJECT
public:
    explicit StrengthBar(QWidget* parent = nullptr);
    void setScore(double score, const QColor& fill, const QColor& track);
    double score() const noexcept { return score_; }
    QColor fillColor() const { return fill_; }

protected:
    void paintEvent(QPaintEvent* event) override;

private:
    double score_ = 0;
    QColor fill_;
    QColor track_;
};

}  // namespace orrindel
