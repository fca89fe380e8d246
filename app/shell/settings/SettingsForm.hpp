#pragma once

#include <QString>
#include <QWidget>

#include <initializer_list>

class QLabel;
class QVBoxLayout;

namespace orrindel {

// A grouped form: titled sections stacked from the top, each holding its rows.
class SettingsForm final : public QWidget {
    Q_OBJECT
public:
    // Lays itself out as the whole content of host.
    explicit SettingsForm(QWidget* host);

    // A section with the given title (none when empty) and rows, in order.
    QWidget* addSection(const QString& title, std::initializer_list<QWidget*> rows);

private:
    QVBoxLayout* sections_;
};

// A label that shows its text as plain text, never as markup.
QLabel* plainLabel(const QString& text, QWidget* parent = nullptr);

// A row of widgets from the leading edge; nullptr stands for a flexible space.
QWidget* rowOf(std::initializer_list<QWidget*> items);

}  // namespace orrindel
