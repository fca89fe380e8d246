/*
 * Connects the auto-lock and daily backup controls to AppModel and its preferences. A change by
 * the user takes effect at once, as there is no separate apply step. Showing the page reads the
 * model again, and a control that changes on that occasion runs the same slot as a click would.
 * Auto-lock uses two controls for one optional interval: the box decides whether there is one, and
 * the slider gives its length.
 */
#include <app/shell/settings/GeneralSettings.hpp>

#include <app/platform/FileRevealer.hpp>
#include <app/shell/AppModel.hpp>
#include <app/shell/settings/SettingsForm.hpp>
#include <app/ui/ThemedWidgets.hpp>

#include <QCheckBox>
#include <QFontDatabase>
#include <QHBoxLayout>
#include <QLabel>
#include <QPushButton>
#include <QSlider>

#include <cmath>

namespace orrindel {

GeneralSettings::GeneralSettings(AppModel& app, std::shared_ptr<FileRevealer> revealer, QWidget* parent)
    : QWidget(parent),
      app_(app),
      revealer_(std::move(revealer)),
      autoLock_(new QCheckBox(QStringLiteral("Lock automatically when idle"))),
      minutesRow_(new QWidget),
      minutes_(new QSlider(Qt::Horizontal)),
      minutesText_(plainLabel(QStringLiteral("15 min"))),
      autoBackup_(new QCheckBox(QStringLiteral("Daily auto-backup"))),
      reveal_(new QPushButton(QStringLiteral("Show Backups in File Manager"))) {
    autoLock_->setChecked(true);
    minutes_->setRange(1, 60);
    minutes_->setSingleStep(1);
    // Qt's default page step is 10; with 1, Page Up or a click beside the handle also moves by a
    // single minute.
    minutes_->setPageStep(1);
    // valueChanged is not connected yet, so the label's initial "15 min" has to match this number
    // by hand.
    minutes_->setValue(15);
    minutesText_->setFont(QFontDatabase::systemFont(QFontDatabase::FixedFont));
    // A fixed width keeps the slider from changing length between "9 min" and "10 min".
    minutesText_->setFixedWidth(56);
    minutesText_->setAlignment(Qt::AlignRight | Qt::AlignVCenter);

    auto* row = new QHBoxLayout(minutesRow_);
    row->setContentsMargins(0, 0, 0, 0);
    row->addWidget(plainLabel(QStringLiteral("Minutes")));
    row->addWidget(minutes_, 1);
    row->addWidget(minutesText_);

    autoBackup_->setChecked(app_.autoBackupEnabled());

    auto* form = new SettingsForm(this);
    form->addSection(QStringLiteral("Auto-lock"), {autoLock_, minutesRow_});
    form->addSection(QStringLiteral("Backups"),
                     {autoBackup_,
                      styledLabel(QStringLiteral("Sealed with your master password. Kept: last 7 days."),
                                  QStringLiteral("secondary"), QStringLiteral("caption")),
                      reveal_});

    connect(autoLock_, &QCheckBox::toggled, this, &GeneralSettings::applyAutoLock);
    connect(minutes_, &QSlider::valueChanged, this, &GeneralSettings::applyMinutes);
    connect(autoBackup_, &QCheckBox::toggled, this, &GeneralSettings::storeAutoBackup);
    connect(reveal_, &QPushButton::clicked, this, &GeneralSettings::revealBackups);
}

void GeneralSettings::showEvent(QShowEvent* event) {
    loadAutoLock();
    // If this changes the box, storeAutoBackup runs and passes on the same value that was just
    // read.
    autoBackup_->setChecked(app_.autoBackupEnabled());
    QWidget::showEvent(event);
}

void GeneralSettings::loadAutoLock() {
    const auto& interval = app_.idle().interval;
    // No interval means auto-lock is off. The slider keeps its position, so switching the box on
    // again takes up the minutes it had.
    if (!interval) {
        autoLock_->setChecked(false);
        return;
    }
    autoLock_->setChecked(true);
    minutes_->setValue(static_cast<int>(std::lround(interval->count() / 60.0)));
}

void GeneralSettings::applyAutoLock(bool on) {
    minutesRow_->setVisible(on);
    // The model counts in seconds: with the slider at 15, switching on sets 900, and switching off
    // sets no interval.
    app_.setIdleInterval(on ? std::optional(IdleTimeout::Seconds(minutes_->value() * 60.0)) : std::nullopt);
}

void GeneralSettings::applyMinutes(int minutes) {
    minutesText_->setText(QStringLiteral("%1 min").arg(minutes));
    app_.setIdleInterval(IdleTimeout::Seconds(minutes * 60.0));
}

void GeneralSettings::storeAutoBackup(bool enabled) {
    app_.preferences().setAutoBackupEnabled(enabled);
    // Shows what was stored, not what was clicked.
    const QSignalBlocker quiet(autoBackup_);
    // With signals blocked, putting the box back does not call this slot a second time.
    autoBackup_->setChecked(app_.autoBackupEnabled());
}

// The revealer is dereferenced here, so the constructor needs a non-null one.
void GeneralSettings::revealBackups() { createAndRevealFolder(app_.backupsDirectory(), *revealer_); }

}  // namespace orrindel
