/*
 * Shows a file mode as nine check boxes with its octal form above them, and hands the edited mode
 * to a callback. The constructor sets the boxes from mode_; from then on each toggle goes through
 * setBit, which updates mode_ and the label together. mode_ is therefore the value that counts,
 * and apply passes it on without reading the boxes.
 */
#include <app/sftp-panes/ChmodSheet.hpp>

#include <app/ui/ThemedWidgets.hpp>

#include <QCheckBox>
#include <QFontDatabase>
#include <QHBoxLayout>
#include <QLabel>
#include <QPointer>
#include <QPushButton>
#include <QVBoxLayout>

#include <vector>

namespace orrindel {

namespace {

constexpr int sheetWidth = 320;
constexpr int sheetSpacing = 12;
constexpr int rowSpacing = 14;
constexpr int rowLabelWidth = 72;

// Pads to at least three digits: 0 shows as "000" and 0644 as "644", while a mode with a special
// bit, such as 04755, shows all four.
QString octal(std::uint16_t mode) { return QString::asprintf("%03o", static_cast<unsigned>(mode)); }

}  // namespace

ChmodSheet::ChmodSheet(std::uint16_t mode, OnCommit onCommit, ThemeManager& theme, QWidget* parent)
    : QDialog(parent), mode_(mode), onCommit_(std::move(onCommit)) {
    setObjectName(QStringLiteral("chmodSheet"));
    QVBoxLayout* layout = sheetColumn(*this, sheetWidth, sheetSpacing);
    layout->addLayout(sheetHeader(*this, QStringLiteral("Permissions"), theme));

    modeLabel_ = styledLabel(octal(mode_), QStringLiteral("muted"), {});
    // Fixed-width digits keep the label from shifting as the mode changes; the size follows the
    // sheet's own font.
    QFont monospaced = QFontDatabase::systemFont(QFontDatabase::FixedFont);
    monospaced.setPointSizeF(font().pointSizeF());
    modeLabel_->setFont(monospaced);
    modeLabel_->setAccessibleName(QStringLiteral("Mode"));
    layout->addWidget(modeLabel_);

    const QString rowLabels[] = {QStringLiteral("Owner"), QStringLiteral("Group"), QStringLiteral("Everyone")};
    const QString bitLabels[] = {QStringLiteral("r"), QStringLiteral("w"), QStringLiteral("x")};
    for (int row = 0; row < 3; ++row) {
        auto* line = new QHBoxLayout;
        line->setSpacing(rowSpacing);
        QLabel* label = styledLabel(rowLabels[row], QStringLiteral("secondary"), {});
        label->setFixedWidth(rowLabelWidth);
        line->addWidget(label);
        for (int bit = 0; bit < 3; ++bit) {
            // One index serves both boxMasks and boxes_: row 1, bit 2 is 5, the box named "Group
            // x".
            const std::size_t index = static_cast<std::size_t>(row * 3 + bit);
            const std::uint16_t mask = boxMasks[index];
            auto* box = new QCheckBox(bitLabels[bit]);
            box->setAccessibleName(rowLabels[row] + QLatin1Char(' ') + bitLabels[bit]);
            // Set before the connection below, so filling in the initial state does not call
            // setBit.
            box->setChecked((mode_ & mask) != 0);
            connect(box, &QCheckBox::toggled, this, [this, mask](bool on) { setBit(mask, on); });
            boxes_[index] = box;
            line->addWidget(box);
        }
        line->addStretch(1);
        layout->addLayout(line);
    }

    const SheetClosingRow buttons = sheetClosingRow(*this, QStringLiteral("Cancel"), QStringLiteral("Apply"));
    cancel_ = buttons.dismiss;
    apply_ = buttons.primary;
    layout->addLayout(buttons.layout);
    connect(apply_, &QPushButton::clicked, this, &ChmodSheet::apply);

    // Reading order.
    std::vector<QWidget*> order(boxes_.begin(), boxes_.end());
    // The boxes come first, row by row, then Cancel and Apply; the loop links each widget to the
    // one before it.
    order.push_back(cancel_);
    order.push_back(apply_);
    for (std::size_t i = 1; i < order.size(); ++i) setTabOrder(order[i - 1], order[i]);
    boxes_.front()->setFocus();
}

// Changes only the bits in mask, so mode bits without a box survive. With mask 0020, 0644 becomes
// 0664 when on and 0644 again when off.
void ChmodSheet::setBit(std::uint16_t mask, bool on) {
    mode_ = on ? static_cast<std::uint16_t>(mode_ | mask) : static_cast<std::uint16_t>(mode_ & ~mask);
    modeLabel_->setText(octal(mode_));
}

void ChmodSheet::apply() {
    // The callback runs while the sheet is still open and may delete it; the guarded pointer then
    // turns null and accept is skipped. An empty callback just closes the sheet.
    const QPointer<ChmodSheet> alive(this);
    if (onCommit_) onCommit_(mode_);
    if (alive) accept();
}

}  // namespace orrindel
