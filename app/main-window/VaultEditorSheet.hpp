#pragma once

#include <vault-records/VaultRecords.hpp>
#include <vault-store/VaultDatabase.hpp>

#include <QDialog>
#include <QString>

#include <array>
#include <functional>
#include <optional>

class QAbstractButton;
class QLabel;
class QLineEdit;
class QPushButton;

namespace orrindel {

class ThemeManager;

// The sheet that creates a vault or renames and recolours one. Writes that
// one record and nothing else; onSaved runs after a successful write, before
// the sheet closes. A failed write keeps the sheet open with its error.
class VaultEditorSheet final : public QDialog {
    Q_OBJECT
public:
    VaultEditorSheet(VaultDatabase database, std::optional<VaultRecord> existing, std::function<void()> onSaved,
                     ThemeManager& theme, QWidget* parent = nullptr);

    QLineEdit* nameField() const noexcept { return name_; }
    QPushButton* saveButton() const noexcept { return save_; }
    QLabel* status() const noexcept { return status_; }
    QAbstractButton* swatch(VaultColor color) const;
    VaultColor color() const noexcept { return color_; }
    void setColor(VaultColor color);

    void save();

private:
    void refreshSave();
    void finishSave(bool written);

    VaultDatabase database_;
    std::optional<VaultRecord> existing_;
    std::function<void()> onSaved_;
    VaultColor color_;
    bool saving_ = false;
    QLineEdit* name_;
    std::array<QAbstractButton*, 8> swatches_{};
    QLabel* status_;
    QPushButton* save_ = nullptr;
};

}  // namespace orrindel
