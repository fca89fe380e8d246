#pragma once

#include <file-transfer/TransferJob.hpp>

#include <QDialog>

#include <functional>

class QCheckBox;
class QPushButton;

namespace orrindel {

class ThemeManager;

// The question when a transfer's destination exists: "Skip" (S),
// "Keep Both" (K) or "Overwrite" (Return), optionally for the rest of the
// batch. Only the three buttons close it: no Escape, no close button. The
// choice is reported once, then the prompt closes.
class ConflictPromptView final : public QDialog {
    Q_OBJECT
public:
    using Choice = std::function<void(ConflictPolicy policy, bool applyToAll)>;

    ConflictPromptView(const QString& fileName, Choice onChoice, ThemeManager& theme, QWidget* parent = nullptr);

    QCheckBox* applyAllBox() const noexcept { return applyAll_; }
    QPushButton* skipButton() const noexcept { return skip_; }
    QPushButton* keepBothButton() const noexcept { return keepBoth_; }
    QPushButton* overwriteButton() const noexcept { return overwrite_; }

    void reject() override {}

protected:
    void keyPressEvent(QKeyEvent* event) override;

private:
    void choose(ConflictPolicy policy);

    Choice onChoice_;
    bool answered_ = false;
    QCheckBox* applyAll_;
    QPushButton* skip_;
    QPushButton* keepBoth_;
    QPushButton* overwrite_;
};

}  // namespace orrindel
