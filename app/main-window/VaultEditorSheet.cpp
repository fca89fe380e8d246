/*
 * Lets the user name a vault and pick its colour, then writes both as one VaultRecord. The colour
 * lives in color_, which setColor() keeps in step with the row of round swatches; the name is read
 * from its field only when saving. save() starts an insert or an update, whose outcome is posted
 * to the GUI thread as finishSave(), which closes the sheet or shows an error. saving_ is set
 * between the two and blocks a second write.
 */
#include <app/main-window/VaultEditorSheet.hpp>

#include <app/platform/BackgroundQueue.hpp>
#include <app/platform/TrimmedName.hpp>
#include <app/ui/ThemeManager.hpp>
#include <app/ui/ThemedWidgets.hpp>

#include <VaultCore/Uuid.hpp>

#include <QAbstractButton>
#include <QHBoxLayout>
#include <QLabel>
#include <QLineEdit>
#include <QPainter>
#include <QPointer>
#include <QPushButton>
#include <QVBoxLayout>

#include <exception>

namespace orrindel {

namespace {

constexpr int sheetWidth = 380;
constexpr int circle = 22;
constexpr int ringGap = 3;
constexpr int ringWidth = 2;

// One vault colour: a filled circle, ringed while it is the chosen one.
class ColorSwatch final : public QAbstractButton {
public:
    ColorSwatch(VaultColor color, ThemeManager& theme) : color_(color), theme_(theme) {
        // Room for the ring on both sides, checked or not, so the row never shifts: 22 + 2 * (3 +
        // 2) = 32 pixels.
        const int side = circle + 2 * (ringGap + ringWidth);
        setFixedSize(side, side);
        setCheckable(true);
        setCursor(Qt::PointingHandCursor);
        // paintEvent() also looks up the fill colour by this name, so rewording it would change
        // what is painted.
        setAccessibleName(QString::fromUtf8(rawValue(color).data(), static_cast<int>(rawValue(color).size())));
    }

protected:
    void paintEvent(QPaintEvent*) override {
        QPainter painter(this);
        painter.setRenderHint(QPainter::Antialiasing);
        const QRectF dot = QRectF(rect()).adjusted(ringGap + ringWidth, ringGap + ringWidth, -(ringGap + ringWidth),
                                                   -(ringGap + ringWidth));
        painter.setPen(Qt::NoPen);
        painter.setBrush(theme_.vaultColor(accessibleName()));
        painter.drawEllipse(dot);
        if (isChecked()) {
            painter.setBrush(Qt::NoBrush);
            painter.setPen(QPen(theme_.palette().textPrimary, ringWidth));
            // A pen straddles its path, hence half its width: 3 + 2 / 2.0 = 4. The path is 30
            // across and its stroke covers 28 to 32, which leaves the gap of 3 and ends at the
            // widget's edge.
            const qreal out = ringGap + ringWidth / 2.0;
            painter.drawEllipse(dot.adjusted(-out, -out, out, out));
        }
    }

    // Only the circle answers clicks.
    bool hitButton(const QPoint& pos) const override {
        // Compares squared distances from the centre (16, 16) with 11 * 11 = 121: a click at (16,
        // 5) just hits, the corner (0, 0) gives 512 and misses.
        const QPointF centre = QRectF(rect()).center();
        const QPointF offset = QPointF(pos) - centre;
        return offset.x() * offset.x() + offset.y() * offset.y() <= (circle / 2.0) * (circle / 2.0);
    }

private:
    VaultColor color_;
    ThemeManager& theme_;
};

}  // namespace

// color_ is initialised from the member existing_, not the moved-from parameter; this relies on
// existing_ being declared before color_.
VaultEditorSheet::VaultEditorSheet(VaultDatabase database, std::optional<VaultRecord> existing,
                                   std::function<void()> onSaved, ThemeManager& theme, QWidget* parent)
    : QDialog(parent),
      database_(std::move(database)),
      existing_(std::move(existing)),
      onSaved_(std::move(onSaved)),
      color_(existing_ ? existing_->color : VaultColor::purple),
      name_(new QLineEdit),
      status_(styledLabel({}, QStringLiteral("danger"), QStringLiteral("footnote"))) {
    setObjectName(QStringLiteral("vaultEditorSheet"));
    QVBoxLayout* layout = sheetColumn(*this, sheetWidth, 16);
    layout->addLayout(
        sheetHeader(*this, existing_ ? QStringLiteral("Edit vault") : QStringLiteral("New vault"), theme));

    auto* nameBlock = new QVBoxLayout;
    nameBlock->setSpacing(4);
    nameBlock->addWidget(styledLabel(QStringLiteral("Name"), QStringLiteral("muted"), QStringLiteral("caption")));
    name_->setPlaceholderText(QStringLiteral("Production"));
    if (existing_) name_->setText(QString::fromStdString(existing_->name));
    nameBlock->addWidget(name_);
    layout->addLayout(nameBlock);

    auto* colorBlock = new QVBoxLayout;
    colorBlock->setSpacing(6);
    colorBlock->addWidget(styledLabel(QStringLiteral("Color"), QStringLiteral("muted"), QStringLiteral("caption")));
    auto* swatchRow = new QHBoxLayout;
    // Each swatch already holds its ring's margin: 10 between the circles.
    swatchRow->setSpacing(0);
    const auto colors = allCases<VaultColor>();
    // swatches_ has eight slots filled in allCases order, and swatch() and setColor() index it the
    // same way, so a ninth colour needs a larger array.
    for (std::size_t i = 0; i < colors.size(); ++i) {
        auto* swatch = new ColorSwatch(colors[i], theme);
        swatches_[i] = swatch;
        swatchRow->addWidget(swatch);
        // The click has already toggled this swatch by itself. setColor() then sets every swatch,
        // so clicking the chosen one again leaves it checked.
        connect(swatch, &QAbstractButton::clicked, this, [this, color = colors[i]] { setColor(color); });
    }
    swatchRow->addStretch(1);
    colorBlock->addLayout(swatchRow);
    layout->addLayout(colorBlock);

    status_->setWordWrap(true);
    status_->hide();
    layout->addWidget(status_);

    const SheetClosingRow buttons =
        sheetClosingRow(*this, QStringLiteral("Cancel"), existing_ ? QStringLiteral("Save") : QStringLiteral("Create"));
    save_ = buttons.primary;
    connect(save_, &QPushButton::clicked, this, &VaultEditorSheet::save);
    layout->addLayout(buttons.layout);

    // Connected only now because refreshSave() dereferences save_, which is null until the closing
    // row exists.
    connect(name_, &QLineEdit::textChanged, this, &VaultEditorSheet::refreshSave);
    connect(name_, &QLineEdit::returnPressed, this, &VaultEditorSheet::save);
    setColor(color_);
    refreshSave();
}

QAbstractButton* VaultEditorSheet::swatch(VaultColor color) const {
    const auto colors = allCases<VaultColor>();
    for (std::size_t i = 0; i < colors.size(); ++i) {
        if (colors[i] == color) return swatches_[i];
    }
    return nullptr;
}

void VaultEditorSheet::setColor(VaultColor color) {
    color_ = color;
    const auto colors = allCases<VaultColor>();
    // setChecked() doesn't emit clicked, so this doesn't call itself again through the swatches'
    // connections.
    for (std::size_t i = 0; i < colors.size(); ++i) swatches_[i]->setChecked(colors[i] == color);
}

void VaultEditorSheet::refreshSave() {
    save_->setEnabled(!saving_ && !trimmedName(name_->text()).isEmpty());
}

void VaultEditorSheet::save() {
    const QString name = trimmedName(name_->text());
    // Return in the name field comes here directly, even while the button is disabled, so both
    // conditions are tested again.
    if (name.isEmpty() || saving_) return;
    // One write at a time: a second press must not create the vault twice.
    saving_ = true;
    status_->hide();
    refreshSave();

    VaultRecord record;
    if (existing_) {
        // Starting from the whole record keeps its id and sort order; only name and colour are
        // replaced below.
        record = *existing_;
    } else {
        record.id = newUuidText();
        record.sortOrder = 0;
    }
    record.name = name.toStdString();
    record.color = color_;

    // The guard is tested inside the posted call, on the thread that owns the sheet, so the sheet
    // can't be destroyed between the test and finishSave().
    auto done = [guard = QPointer<VaultEditorSheet>(this)](std::exception_ptr failure, VaultRecord) {
        const bool written = !failure;
        postToGuiThread([guard, written] {
            if (guard) guard->finishSave(written);
        });
    };
    const auto repository = database_.repository<VaultRecord>();
    if (existing_) {
        repository.update(std::move(record), std::move(done));
    } else {
        repository.insert(std::move(record), std::move(done));
    }
}

void VaultEditorSheet::finishSave(bool written) {
    // Cleared before refreshSave(), which would otherwise leave the button disabled after a
    // failure and prevent another try.
    saving_ = false;
    refreshSave();
    if (!written) {
        status_->setText(QStringLiteral("Couldn't save the vault."));
        status_->show();
        return;
    }
    if (onSaved_) onSaved_();
    accept();
}

}  // namespace orrindel
