/*
 * Stacks titled group boxes from the top of a host widget and builds the labels and rows that go
 * inside them. The constructor puts one stretch into sections_, and addSection counts on it, since
 * it inserts before the last item. Widgets made here without a parent get one once their layout
 * belongs to a widget.
 */
#include <app/shell/settings/SettingsForm.hpp>

#include <app/ui/ThemedWidgets.hpp>

#include <QGroupBox>
#include <QHBoxLayout>
#include <QLabel>
#include <QVBoxLayout>

namespace orrindel {

SettingsForm::SettingsForm(QWidget* host) : QWidget(host), sections_(new QVBoxLayout(this)) {
    // host must not have a layout yet: Qt keeps the first one and ignores a second.
    auto* hostLayout = new QVBoxLayout(host);
    hostLayout->setContentsMargins(0, 0, 0, 0);
    hostLayout->addWidget(this);
    sections_->setContentsMargins(16, 16, 16, 16);
    sections_->setSpacing(14);
    // With two sections present count() is 3, so the next one goes in at index 2, ahead of this
    // stretch.
    sections_->addStretch(1);
}

QWidget* SettingsForm::addSection(const QString& title, std::initializer_list<QWidget*> rows) {
    auto* section = new QGroupBox(title);
    auto* layout = new QVBoxLayout(section);
    layout->setSpacing(8);
    for (QWidget* row : rows) layout->addWidget(row);
    // Sections stay at the top; the stretch is always last.
    sections_->insertWidget(sections_->count() - 1, section);
    return section;
}

QLabel* plainLabel(const QString& text, QWidget* parent) {
    return styledLabel(text, {}, {}, parent);
}

QWidget* rowOf(std::initializer_list<QWidget*> items) {
    auto* row = new QWidget;
    auto* layout = new QHBoxLayout(row);
    layout->setContentsMargins(0, 0, 0, 0);
    for (QWidget* item : items) {
        if (item) {
            layout->addWidget(item);
        } else {
            layout->addStretch(1);
        }
    }
    return row;
}

}  // namespace orrindel
