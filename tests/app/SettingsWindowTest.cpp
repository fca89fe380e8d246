/*
 * Drives the settings window through its real controls and checks what reaches the app model, the
 * preferences, the keyslot file and the key store. A SettingsWindowTest starts with an unlocked
 * vault, opens a window over the fixture's model, theme and notifications, and then clicks, types
 * or sets values. Slow vault work waits in the fixture's queue until runAll(), so a test can look
 * at the state before and after it. Failures are arranged by swapping the keyslot writer, spoiling
 * the file or telling the key store to fail, and must be undone before a later success is
 * expected.
 */
#include "SettingsTestSupport.hpp"

#include <app/shell/SettingsWindow.hpp>
#include <app/shell/settings/AppearanceSettings.hpp>
#include <app/shell/settings/GeneralSettings.hpp>
#include <app/shell/settings/MonospacedFontFamilies.hpp>
#include <app/shell/settings/SecuritySettings.hpp>
#include <app/shell/settings/TerminalSettings.hpp>
#include <app/ui/ThemeStyle.hpp>

#include <vault-store/VaultAccount.hpp>

#include <QApplication>
#include <QCheckBox>
#include <QComboBox>
#include <QFontDatabase>
#include <QLabel>
#include <QPushButton>
#include <QSlider>
#include <QSpinBox>
#include <QTabWidget>
#include <QTest>

#include <gtest/gtest.h>

#include <fstream>
#include <iterator>

namespace orrindel::test {
namespace {

using namespace std::chrono_literals;

// Binary mode keeps the bytes as they are on disk, so two results can be compared exactly. A file
// that cannot be opened gives an empty string, because the stream iterator then equals its end at
// once.
std::string fileText(const std::filesystem::path& path) {
    std::ifstream in(path, std::ios::binary);
    return {std::istreambuf_iterator<char>(in), {}};
}

// Adds a window maker and a recording revealer to the vault fixture. Tests share nothing with one
// another: GoogleTest builds a new fixture object for each.
class SettingsWindowTest : public VaultFixture {
protected:
    // A failed ASSERT inside makeUnlockedVault() is a fatal failure during SetUp, and GoogleTest
    // then skips the test body. The bodies can therefore use app without checking it.
    void SetUp() override { makeUnlockedVault(); }

    // Shown at once, because tab sizes, the preview's width and keyboard focus need a window that
    // has been laid out. A test may call this again to see what a second window reads from the
    // model and the stored preferences.
    std::unique_ptr<SettingsWindow> makeWindow() {
        auto window = std::make_unique<SettingsWindow>(*app, theme, notifications, revealer);
        window->show();
        return window;
    }

    // Takes the place of the file manager and keeps the paths in call order, so a test can check
    // both how often and where it was pointed.
    std::shared_ptr<RecordingFileRevealer> revealer = std::make_shared<RecordingFileRevealer>();
};

TEST_F(SettingsWindowTest, HasTheFourTabsAtTheFixedSize) {
    auto window = makeWindow();
    QTabWidget* tabs = window->tabs();
    // Fatal, since the loop below asks for titles by index up to 3.
    ASSERT_EQ(tabs->count(), 4);
    const QStringList titles{"General", "Appearance", "Terminal", "Security"};
    for (int i = 0; i < 4; ++i) EXPECT_EQ(tabs->tabText(i), titles[i]);
    EXPECT_EQ(tabs->size(), QSize(500, 580));
}

TEST_F(SettingsWindowTest, AutoLockControlsDriveTheModelsIntervalAndRestartTheIdleCount) {
    auto window = makeWindow();
    GeneralSettings* general = window->general();
    EXPECT_TRUE(general->autoLockToggle()->isChecked());
    // The slider counts minutes and the model counts seconds: this 15 is the 900.0 expected
    // further down.
    EXPECT_EQ(general->minutesSlider()->value(), 15);

    // Off in the model: the toggle follows and the slider goes.
    app->setIdleInterval(std::nullopt);
    // The model was changed directly and not through the page, so the page is told to read it
    // again.
    general->loadAutoLock();
    EXPECT_FALSE(general->autoLockToggle()->isChecked());
    // isVisibleTo() asks whether the slider would show if the page did, so the answer does not
    // depend on which tab is in front.
    EXPECT_FALSE(general->minutesSlider()->isVisibleTo(general));

    // Time moves on before each change. Without that, lastActivity could equal now() from an
    // earlier step, and the check would not show that this change restarted the count.
    clock->advance(100s);
    general->autoLockToggle()->setChecked(true);
    ASSERT_TRUE(app->idle().interval.has_value());
    // Switching on from "no interval" brings back 15 minutes: 15 * 60 = 900 seconds.
    EXPECT_EQ(app->idle().interval->count(), 900.0);
    EXPECT_EQ(app->idle().lastActivity, clock->now());
    EXPECT_TRUE(general->minutesSlider()->isVisibleTo(general));

    clock->advance(100s);
    general->minutesSlider()->setValue(20);
    // 20 minutes * 60 = 1200 seconds.
    EXPECT_EQ(app->idle().interval->count(), 1200.0);
    EXPECT_EQ(app->idle().lastActivity, clock->now());
    EXPECT_EQ(general->minutesLabel()->text(), "20 min");

    clock->advance(100s);
    general->autoLockToggle()->setChecked(false);
    EXPECT_FALSE(app->idle().interval.has_value());
    // Switching off counts as activity too, although no interval is left to measure.
    EXPECT_EQ(app->idle().lastActivity, clock->now());

    // A new window reads the model again.
    app->setIdleInterval(IdleTimeout::Seconds(1200));
    // Opened while the first window still exists. 1200 seconds must come back as 20 on the slider.
    auto reopened = makeWindow();
    EXPECT_TRUE(reopened->general()->autoLockToggle()->isChecked());
    EXPECT_EQ(reopened->general()->minutesSlider()->value(), 20);
}

TEST_F(SettingsWindowTest, BackupToggleStoresItsKeyAndRevealCreatesTheFolder) {
    auto window = makeWindow();
    GeneralSettings* general = window->general();
    EXPECT_TRUE(general->autoBackupToggle()->isChecked());
    // The box starts checked, and setChecked() with the same value emits nothing, so it has to go
    // off before going on can be tested.
    general->autoBackupToggle()->setChecked(false);
    EXPECT_FALSE(preferences->autoBackupEnabled());
    general->autoBackupToggle()->setChecked(true);
    EXPECT_TRUE(preferences->autoBackupEnabled());

    // The folder must be absent beforehand, or finding it after the click would not show that the
    // button made it.
    ASSERT_FALSE(std::filesystem::exists(app->backupsDirectory()));
    general->revealBackupsButton()->click();
    EXPECT_TRUE(std::filesystem::is_directory(app->backupsDirectory()));
    // Guards the index below and shows that one click reveals once.
    ASSERT_EQ(revealer->revealed.size(), 1u);
    EXPECT_EQ(revealer->revealed[0], app->backupsDirectory());
    EXPECT_EQ(general->revealBackupsButton()->text(), "Show Backups in File Manager");
}

TEST_F(SettingsWindowTest, FontListHoldsOnlyFixedPitchFamiliesSorted) {
    const QStringList families = monospacedFontFamilies();
    // An empty list would let the loops below pass without checking anything.
    ASSERT_FALSE(families.isEmpty()) << "no fixed-pitch font installed";
    for (const QString& family : families) EXPECT_TRUE(QFontDatabase::isFixedPitch(family)) << family.toStdString();
    // Strictly less, so this proves the order and also that no family appears twice.
    for (qsizetype i = 1; i < families.size(); ++i) EXPECT_LT(families[i - 1], families[i]);
    // The other direction: a fixed-pitch family known to Qt may not be missing from the list. Qt
    // can report a name with its foundry, such as "Courier [Adobe]", so the name is cut down to
    // "Courier" the same way before it is looked up.
    for (const QString& family : QFontDatabase::families()) {
        if (QFontDatabase::isFixedPitch(family)) {
            EXPECT_TRUE(families.contains(familyNamesOnly({family}).front())) << family.toStdString();
        }
    }

    auto window = makeWindow();
    QComboBox* picker = window->appearance()->fontPicker();
    // The system font is an extra entry at the top of the picker and is not part of
    // fontFamilies().
    EXPECT_EQ(picker->itemText(0), "System (monospace)");
    EXPECT_EQ(window->appearance()->fontFamilies(), families);
}

TEST(FontFamilyNamesTest, FoundriesAreDroppedAndEachFamilyListedOnce) {
    // Six names give five. The two "Nimbus Mono PS" entries differ only in foundry and fold into
    // one, "Courier [Adobe]" loses its suffix, and "Mono [x] Sans" stays whole because its
    // brackets are not at the end. The result is sorted, whatever the input order.
    EXPECT_EQ(familyNamesOnly({"Nimbus Mono PS [UKWN]", "DejaVu Sans Mono", "Nimbus Mono PS [URW]", "Courier [Adobe]",
                               "Fira Code", "Mono [x] Sans"}),
              (QStringList{"Courier", "DejaVu Sans Mono", "Fira Code", "Mono [x] Sans", "Nimbus Mono PS"}));
}

// Every change is stored before it is announced: a listener reads the new value.
TEST_F(SettingsWindowTest, AppearanceAndTerminalChangesAreStoredBeforeTheyAreAnnounced) {
    auto window = makeWindow();
    AppearanceSettings* appearance = window->appearance();
    EXPECT_EQ(appearance->fontPicker()->currentIndex(), 0);
    EXPECT_EQ(appearance->sizeStepper()->value(), 13);
    EXPECT_EQ(window->terminal()->scrollbackStepper()->value(), 1000);

    // A copy of the preferences taken inside a listener. Reading them after the control's call had
    // returned would show the new value whichever of storing and announcing came first.
    struct Seen {
        QString font;
        double size;
        int scrollback;
        QString theme;
    };
    std::vector<Seen> terminalNotices;
    std::vector<QString> themeNotices;
    // Connected after the window is built, so the counts below hold just the changes made by this
    // test.
    QObject::connect(&notifications, &AppNotifications::terminalPrefsChanged, [&] {
        terminalNotices.push_back({preferences->terminalFontName(), preferences->terminalFontSize(),
                                   preferences->terminalScrollback(), {}});
    });
    QObject::connect(&notifications, &AppNotifications::themeChanged,
                     [&] { themeNotices.push_back(preferences->themeID()); });

    const QString family = appearance->fontFamilies().value(0);
    ASSERT_FALSE(family.isEmpty());
    // Index 2 of the picker is expected to be entry 0 of fontFamilies(), so the two indexes differ
    // by two.
    appearance->fontPicker()->setCurrentIndex(2);
    ASSERT_EQ(terminalNotices.size(), 1u);
    EXPECT_EQ(terminalNotices.back().font, family);
    EXPECT_EQ(appearance->previewFont().family(), family);

    appearance->fontPicker()->setCurrentIndex(0);
    ASSERT_EQ(terminalNotices.size(), 2u);
    EXPECT_EQ(terminalNotices.back().font, "");

    appearance->sizeStepper()->stepUp();
    ASSERT_EQ(terminalNotices.size(), 3u);
    // One step up from the initial 13.
    EXPECT_EQ(terminalNotices.back().size, 14.0);
    appearance->sizeStepper()->setValue(24);
    // Taken after setValue(24), which may itself add a notice. 24 is the top of the range, so the
    // next step changes no value and must announce nothing.
    const auto afterMax = terminalNotices.size();
    appearance->sizeStepper()->stepUp();
    EXPECT_EQ(terminalNotices.size(), afterMax);
    EXPECT_EQ(preferences->terminalFontSize(), 24.0);

    QSpinBox* scrollback = window->terminal()->scrollbackStepper();
    // Starting from 1000 in steps of 500: down to 500, down to 0, then up to 500 again.
    const std::pair<void (QSpinBox::*)(), int> steps[] = {
        {&QSpinBox::stepDown, 500}, {&QSpinBox::stepDown, 0}, {&QSpinBox::stepUp, 500}};
    for (const auto& [step, expected] : steps) {
        // Counted anew for each step, so a step that announces twice fails as surely as one that
        // is silent.
        const auto before = terminalNotices.size();
        (scrollback->*step)();
        ASSERT_EQ(terminalNotices.size(), before + 1);
        // The stored 0 reads as 1000 everywhere; the raw value is checked below.
        EXPECT_EQ(terminalNotices.back().scrollback, expected == 0 ? 1000 : expected);
    }
    // The loop ended at 500, so this is a real change and 0 is written again.
    scrollback->setValue(0);
    // Reads the settings file directly, past the preferences getter that turns 0 into 1000.
    EXPECT_EQ(QSettings(QString::fromStdString((temp / "settings.ini").string()), QSettings::IniFormat)
                  .value("terminalScrollback")
                  .toInt(),
              0);
    // The stored 0 is shown as 1000 in a new window as well.
    EXPECT_EQ(makeWindow()->terminal()->scrollbackStepper()->value(), 1000);

    EXPECT_TRUE(appearance->themeRowChecked(ThemeID::midnight));
    appearance->themeRow(ThemeID::nord)->click();
    EXPECT_EQ(theme.current(), ThemeID::nord);
    ASSERT_EQ(themeNotices.size(), 1u);
    EXPECT_EQ(themeNotices.back(), "nord");
    EXPECT_TRUE(appearance->themeRowChecked(ThemeID::nord));
    EXPECT_FALSE(appearance->themeRowChecked(ThemeID::midnight));
    // Choosing the theme that is already current must not announce a change, so the count stays at
    // one.
    appearance->themeRow(ThemeID::nord)->click();
    EXPECT_EQ(themeNotices.size(), 1u);
}

TEST_F(SettingsWindowTest, PasswordChangeRulesInOrder) {
    auto window = makeWindow();
    SecuritySettings* security = window->security();
    const std::filesystem::path keyslot = VaultAccount::keyslotURL(support);
    // The file as a valid keyslot for `password`. It is written back before each case and again
    // before the successful change.
    const std::string original = fileText(keyslot);

    // One attempt to change the password. `arrange` may be empty; when set, it prepares a failure
    // after the usual state has been restored.
    struct Case {
        const char* name;
        QString current, fresh, confirm;
        std::function<void()> arrange;
        QString expected;
    };
    // Lets the password checks pass and then fails at the last step, as a full disk would.
    const auto writeFails = [this] {
        account->writeKeyslotFile = [](const std::filesystem::path&, const KeyslotFile&) {
            throw std::system_error(std::make_error_code(std::errc::no_space_on_device));
        };
    };
    // Leaves text that does not parse as a keyslot. The user is told the same as for a wrong
    // password.
    const auto unreadable = [&] { std::ofstream(keyslot, std::ios::trunc) << "{not a keyslot"; };
    // Seven user-perceived characters in fourteen code units.
    const QString combined7 = QStringLiteral("e\u0301").repeated(7);
    // The cases fix the order of the rules. The first breaks three at once: "x" is wrong, "abc" is
    // too short and "abd" differs, yet the mismatch is what gets reported. In the fourth, a count
    // of code units would see 14 and accept the password, while a count of characters sees 7 and
    // refuses it.
    const Case cases[] = {
        {"mismatch before length", "x", "abc", "abd", {}, "New passwords don't match."},
        {"empty confirmation", password, "new-password", "", {}, "New passwords don't match."},
        {"seven characters", password, "1234567", "1234567", {}, "Use at least 8 characters."},
        {"seven graphemes, more code units", password, combined7, combined7, {}, "Use at least 8 characters."},
        {"wrong current", "wrong-one", "new-password", "new-password", {}, "Current password is incorrect."},
        {"write failure", password, "new-password", "new-password", writeFails, "Couldn't change the password."},
        {"unreadable keyslot", password, "new-password", "new-password", unreadable,
         "Current password is incorrect."},
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(c.name);
        // Both the file and the writer are put back, so a failure arranged for one case cannot
        // reach the next.
        std::ofstream(keyslot, std::ios::trunc | std::ios::binary) << original;
        account->writeKeyslotFile = VaultAccount::detail::Environment{}.writeKeyslotFile;
        if (c.arrange) c.arrange();
        // Read after arrange(), so for the unreadable keyslot "unchanged" means the spoiled text
        // is left alone.
        const std::string before = fileText(keyslot);
        typeInto(security->currentPasswordField(), c.current);
        typeInto(security->newPasswordField(), c.fresh);
        typeInto(security->confirmPasswordField(), c.confirm);
        // Input that breaks a rule does not disable the button; the reason is given after the
        // click.
        ASSERT_TRUE(security->changePasswordButton()->isEnabled());
        security->changePasswordButton()->click();
        queue->runAll();
        EXPECT_EQ(security->passwordStatus()->text(), c.expected);
        // isHidden() looks at the label's own state, so it works whichever tab is in front.
        EXPECT_FALSE(security->passwordStatus()->isHidden());
        EXPECT_EQ(fileText(keyslot), before);
        // What was typed stays after a failure, so the user can correct it and not start over.
        EXPECT_EQ(security->currentPasswordField()->text(), c.current);
        EXPECT_EQ(security->newPasswordField()->text(), c.fresh);
    }

    // The last case left an unreadable keyslot behind, and the change below needs a valid one.
    std::ofstream(keyslot, std::ios::trunc | std::ios::binary) << original;
    account->writeKeyslotFile = VaultAccount::detail::Environment{}.writeKeyslotFile;
    typeInto(security->currentPasswordField(), password);
    // Exactly eight characters, the shortest length that is accepted.
    typeInto(security->newPasswordField(), "new-pass");
    typeInto(security->confirmPasswordField(), "new-pass");
    security->changePasswordButton()->click();
    // Between the click and runAll() the change is still waiting, and a second one cannot be
    // started.
    EXPECT_FALSE(security->changePasswordButton()->isEnabled());
    queue->runAll();
    EXPECT_EQ(security->passwordStatus()->text(), "Password changed.");
    for (auto* field : {security->currentPasswordField(), security->newPasswordField(),
                        security->confirmPasswordField()}) {
        EXPECT_TRUE(field->text().isEmpty());
    }
    // The fields are empty again, so the button goes back to its initial state.
    EXPECT_FALSE(security->changePasswordButton()->isEnabled());
    // Checks the keyslot on disk and not just the message: the new password opens it and the old
    // one no longer does.
    EXPECT_TRUE(VaultAccount::unwrapMasterKey("new-pass", support).has_value());
    EXPECT_FALSE(VaultAccount::unwrapMasterKey(password.toStdString(), support).has_value());
}

TEST_F(SettingsWindowTest, ChangePasswordNeedsCurrentAndNewOnly) {
    auto window = makeWindow();
    SecuritySettings* security = window->security();
    EXPECT_FALSE(security->changePasswordButton()->isEnabled());
    typeInto(security->currentPasswordField(), "a");
    EXPECT_FALSE(security->changePasswordButton()->isEnabled());
    // The confirmation is still empty here. That does not hold the button back; it shows as a
    // mismatch after the click.
    typeInto(security->newPasswordField(), "b");
    EXPECT_TRUE(security->changePasswordButton()->isEnabled());
}

TEST_F(SettingsWindowTest, MasterPasswordsAreForgottenWhenTheVaultLocks) {
    auto window = makeWindow();
    SecuritySettings* security = window->security();
    // A reader is needed for the enrolment form, whose password field is the fourth one checked.
    fingerprint->available = true;
    security->refreshFingerprint();
    const std::vector<RevealableSecureField*> fields{security->currentPasswordField(), security->newPasswordField(),
                                                     security->confirmPasswordField(),
                                                     security->enrolPasswordField()};
    // Reveals the fields as well as filling them, so the test sees both the text go and the mask
    // return.
    const auto fill = [&] {
        for (auto* field : fields) {
            typeInto(field, "secret");
            field->setRevealed(true);
        }
    };
    const auto expectForgotten = [&] {
        for (auto* field : fields) {
            EXPECT_TRUE(field->text().isEmpty());
            EXPECT_FALSE(field->revealed());
        }
    };
    fill();
    app->lock();
    expectForgotten();

    // Typed while locked, then the vault is reset.
    fill();
    // The vault is locked already, so leaving the unlocked phase cannot be what clears the fields
    // this time; the reset has to do it.
    security->resetConfirmField()->setText("RESET");
    security->resetButton()->click();
    settle();
    expectForgotten();
}

TEST_F(SettingsWindowTest, ResetNeedsExactlyRESET) {
    auto window = makeWindow();
    SecuritySettings* security = window->security();
    // Covers nothing typed, wrong case, a space on either side, one letter short and one letter
    // over. Spaces are not trimmed.
    for (const char* text : {"", "reset", " RESET", "RESET ", "RESE", "RESETT"}) {
        security->resetConfirmField()->setText(text);
        EXPECT_FALSE(security->resetButton()->isEnabled()) << text;
    }
    security->resetConfirmField()->setText("RESET");
    ASSERT_TRUE(security->resetButton()->isEnabled());
    security->resetButton()->click();
    queue->runAll();
    EXPECT_EQ(app->phase().kind(), AppModel::Phase::Kind::firstRun);
    // A successful reset leaves the typed word in place and shows no status.
    EXPECT_EQ(security->resetConfirmField()->text(), "RESET");
    EXPECT_TRUE(security->resetStatus()->isHidden());
}

TEST_F(SettingsWindowTest, AFailedResetSaysSo) {
    auto window = makeWindow();
    SecuritySettings* security = window->security();
    app->lock();
    // While an unlock runs the files cannot be removed.
    ASSERT_TRUE(app->unlock(password));
    security->resetConfirmField()->setText("RESET");
    security->resetButton()->click();
    // The queue is not run yet, because the unlock has to be still waiting when the reset is
    // refused.
    settle();
    EXPECT_EQ(security->resetStatus()->text(), "Couldn't reset the vault.");
    EXPECT_FALSE(security->resetStatus()->isHidden());
    queue->runAll();
    // Even after the unlock has finished, the refused reset has removed nothing.
    EXPECT_TRUE(VaultAccount::exists(support));
}

TEST_F(SettingsWindowTest, FingerprintSectionEnrolsAndRemoves) {
    auto window = makeWindow();
    SecuritySettings* security = window->security();
    EXPECT_FALSE(security->fingerprintUnavailableText()->isHidden());
    EXPECT_EQ(security->fingerprintUnavailableText()->text(), "Fingerprint unlock isn't available on this computer.");
    EXPECT_TRUE(security->fingerprintEnrolFace()->isHidden());
    EXPECT_TRUE(security->fingerprintEnabledFace()->isHidden());

    fingerprint->available = true;
    // The page notices a reader that has appeared only when it is refreshed.
    security->refreshFingerprint();
    ASSERT_FALSE(security->fingerprintEnrolFace()->isHidden());
    EXPECT_FALSE(security->enableFingerprintButton()->isEnabled());

    typeInto(security->enrolPasswordField(), "wrong");
    security->enableFingerprintButton()->click();
    queue->runAll();
    EXPECT_EQ(security->fingerprintStatus()->text(), "Incorrect master password.");
    EXPECT_EQ(security->enrolPasswordField()->text(), "wrong");

    // From here the password is right and the key store refuses, so this reaches the step after
    // the password check.
    keyStore->failWith(KeychainError::unexpectedStatus(KeychainStatus::interactionNotAllowed));
    typeInto(security->enrolPasswordField(), password);
    security->enableFingerprintButton()->click();
    queue->runAll();
    // The part in brackets is the error's own text, so just the wording around it is compared.
    EXPECT_TRUE(security->fingerprintStatus()->text().startsWith("Couldn't enable fingerprint unlock ("));
    EXPECT_TRUE(security->fingerprintStatus()->text().endsWith(")."));

    keyStore->failWith(std::nullopt);
    // Nothing is typed again: the failed attempt kept the password in its field.
    security->enableFingerprintButton()->click();
    queue->runAll();
    EXPECT_TRUE(preferences->biometricUnlockEnabled());
    EXPECT_TRUE(security->enrolPasswordField()->text().isEmpty());
    EXPECT_FALSE(security->fingerprintEnabledFace()->isHidden());
    EXPECT_TRUE(security->fingerprintEnrolFace()->isHidden());

    keyStore->failWith(KeychainError::unexpectedStatus(KeychainStatus::interactionNotAllowed));
    security->removeFingerprintButton()->click();
    queue->runAll();
    // When removal fails the key is still stored, so the preference and the enabled face stay as
    // they were and removal can be tried again.
    EXPECT_TRUE(preferences->biometricUnlockEnabled());
    EXPECT_FALSE(security->fingerprintEnabledFace()->isHidden());
    EXPECT_EQ(security->fingerprintRemovalStatus()->text(),
              QStringLiteral("Couldn't remove fingerprint unlock (%1).")
                  .arg(QString::fromUtf8(
                      KeychainError::unexpectedStatus(KeychainStatus::interactionNotAllowed).what())));

    keyStore->failWith(std::nullopt);
    security->removeFingerprintButton()->click();
    queue->runAll();
    EXPECT_FALSE(preferences->biometricUnlockEnabled());
    EXPECT_FALSE(keyStore->exists());
    EXPECT_FALSE(security->fingerprintEnrolFace()->isHidden());
}

TEST_F(SettingsWindowTest, SecurityFieldsSitInFieldBoxesAndTabInReadingOrder) {
    auto window = makeWindow();
    // focusWidget() is tied to the active window, so the test waits for activation first.
    window->activateWindow();
    ASSERT_TRUE(QTest::qWaitForWindowActive(window.get()));
    SecuritySettings* security = window->security();
    // Fields on a tab that is not in front cannot take the focus.
    window->tabs()->setCurrentWidget(security);
    for (QWidget* field : std::initializer_list<QWidget*>{
             security->currentPasswordField(), security->newPasswordField(), security->confirmPasswordField(),
             security->enrolPasswordField(), security->resetConfirmField()}) {
        EXPECT_EQ(field->parentWidget()->objectName(), "fieldFrame");
    }

    // Tab skips disabled widgets. With both of these filled the change button is enabled and can
    // be the last stop.
    typeInto(security->currentPasswordField(), "current");
    typeInto(security->newPasswordField(), "new one");
    security->currentPasswordField()->input()->setFocus();
    for (RevealableSecureField* next : {security->newPasswordField(), security->confirmPasswordField()}) {
        // Sent to the window and not to a field, so Qt's own focus handling decides where it goes.
        QTest::keyClick(window->windowHandle(), Qt::Key_Tab);
        EXPECT_EQ(QApplication::focusWidget(), next->input());
    }
    QTest::keyClick(window->windowHandle(), Qt::Key_Tab);
    EXPECT_EQ(QApplication::focusWidget(), security->changePasswordButton());
}

TEST_F(SettingsWindowTest, LabelsInThePrimaryColourAndDestructiveButtonsInRed) {
    for (ThemeID id : {ThemeID::midnight, ThemeID::daylight}) {
        theme.setCurrent(id);
        // The application theme is set before the window is built, so each pass checks a window
        // that starts in that theme.
        applyApplicationTheme(theme.palette());
        auto window = makeWindow();
        SecuritySettings* security = window->security();
        // palette() answers for the widget's present state. Typing the word enables the button, so
        // its normal colour is compared and not the disabled one.
        security->resetConfirmField()->setText("RESET");
        fingerprint->available = true;
        // Set directly, without enrolling, to bring up the face that holds the remove button.
        preferences->setBiometricUnlockEnabled(true);
        security->refreshFingerprint();
        settle();
        const Palette& p = theme.palette();
        EXPECT_EQ(window->general()->autoLockToggle()->palette().color(QPalette::WindowText), p.textPrimary);
        EXPECT_EQ(security->resetButton()->palette().color(QPalette::ButtonText), p.dangerText);
        EXPECT_EQ(security->removeFingerprintButton()->palette().color(QPalette::ButtonText), p.dangerText);
    }
}

TEST_F(SettingsWindowTest, ThePreviewShrinksToFitAndOnlyThenGivesWay) {
    auto window = makeWindow();
    AppearanceSettings* appearance = window->appearance();
    // The preview's real width is known once its tab is in front and laid out.
    window->tabs()->setCurrentWidget(appearance);
    QLabel* preview = appearance->preview();
    const QString text = QString::fromLatin1(AppearanceSettings::previewText);
    // Tries 8, 12, 16, 20 and 24 points, from the small sizes up to the stepper's maximum.
    for (int points = 8; points <= 24; points += 4) {
        SCOPED_TRACE(points);
        appearance->sizeStepper()->setValue(points);
        settle();
        const QFont shown = preview->font();
        const QFontMetricsF metrics(shown, preview);
        EXPECT_LE(metrics.horizontalAdvance(preview->text()), preview->contentsRect().width());
        // The hundredth of a point allows for rounding when the font size is stored.
        EXPECT_GE(shown.pointSizeF(), points * AppearanceSettings::smallestPreviewScale - 0.01);
        // Three outcomes are possible: full size, shrunk, or cut short. At full size with the
        // whole text the two checks above are enough, so neither branch runs.
        if (preview->text() != text) {
            // Cut short only at its smallest size, and visibly so.
            EXPECT_NEAR(shown.pointSizeF(), points * AppearanceSettings::smallestPreviewScale, 0.01);
            EXPECT_TRUE(preview->text().endsWith(QChar(0x2026)));
        } else if (shown.pointSizeF() < points) {
            // Shrunk no further than it had to.
            QFont larger = shown;
            // If 24 points came out as 18, the text at 18.25 must already be too wide.
            larger.setPointSizeF(shown.pointSizeF() + 0.25);
            EXPECT_GT(QFontMetricsF(larger, preview).horizontalAdvance(text), preview->contentsRect().width());
        }
    }
}

}  // namespace
}  // namespace orrindel::test
