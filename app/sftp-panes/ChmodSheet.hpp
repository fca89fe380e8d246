#pragma once

#include <QDialog>

#include <array>
#include <cstdint>
#include <functional>

class QCheckBox;
class QLabel;
class QPushButton;

namespace orrindel {

class ThemeManager;

// Edits the nine permission bits of one entry: "Permissions", the mode in
// octal (at least three digits, following every change), a row of "r", "w"
// and "x" boxes for the owner, the group and everyone, then "Cancel" and
// "Apply" (the default). Each box switches its own bit and nothing else, so
// the bits above the nine (set-user-ID, set-group-ID, sticky) reach
// onCommit as they came. A window-modal sheet; it closes itself after
// "Apply" and on "Cancel" or Escape.
class ChmodSheet final : public QDialog {
    Q_OBJECT
public:
    using OnCommit = std::function<void(std::uint16_t)>;

    // The boxes, row by row: owner r, w, x, group r, w, x, everyone r, w, x.
    static constexpr std::array<std::uint16_t, 9> boxMasks{0400, 0200, 0100, 040, 020, 010, 04, 02, 01};

    ChmodSheet(std::uint16_t mode, OnCommit onCommit, ThemeManager& theme, QWidget* parent = nullptr);

    std::uint16_t mode() const noexcept { return mode_; }
    QLabel* modeLabel() const noexcept { return modeLabel_; }
    QCheckBox* box(int index) const { return boxes_.at(static_cast<std::size_t>(index)); }
    QPushButton* applyButton() const noexcept { return apply_; }
    QPushButton* cancelButton() const noexcept { return cancel_; }

private:
    void setBit(std::uint16_t mask, bool on);
    void apply();

    std::uint16_t mode_;
    OnCommit onCommit_;
    QLabel* modeLabel_ = nullptr;
    std::array<QCheckBox*, 9> boxes_{};
    QPushButton* cancel_ = nullptr;
    QPushButton* apply_ = nullptr;
};

}  // namespace orrindel
