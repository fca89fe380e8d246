#pragma once

#include <QWidget>

#include <memory>

class QCheckBox;
class QLabel;
class QPushButton;
class QSlider;

namespace orrindel {

class AppModel;
class FileRevealer;

// The auto-lock interval (kept only in the model, never stored) and the daily
// automatic backup. Copies the model's interval into its controls each time
// it is shown; every change restarts the idle count.
class GeneralSettings final : public QWidget {
    Q_OBJECT
public:
    GeneralSettings(AppModel& app, std::shared_ptr<FileRevealer> revealer, QWidget* parent = nullptr);

    QCheckBox* autoLockToggle() const noexcept { return autoLock_; }
    QSlider* minutesSlider() const noexcept { return minutes_; }
    QLabel* minutesLabel() const noexcept { return minutesText_; }
    QCheckBox* autoBackupToggle() const noexcept { return autoBackup_; }
    QPushButton* revealBackupsButton() const noexcept { return reveal_; }

    void loadAutoLock();
    // Creates the backups folder when missing (a failure is ignored) and
    // shows it in the file manager.
    void revealBackups();

protected:
    void showEvent(QShowEvent* event) override;

private:
    void applyAutoLock(bool on);
    void applyMinutes(int minutes);
    void storeAutoBackup(bool enabled);

    AppModel& app_;
    std::shared_ptr<FileRevealer> revealer_;
    QCheckBox* autoLock_;
    QWidget* minutesRow_;
    QSlider* minutes_;
    QLabel* minutesText_;
    QCheckBox* autoBackup_;
    QPushButton* reveal_;
};

}  // namespace orrindel
