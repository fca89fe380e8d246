/*
 * Drives the sheet that turns fingerprint unlock on and off, on top of an unlocked test vault. A
 * press only leaves work in the queue, so each test runs the queue before it looks at the outcome.
 * It then compares the sheet with the preference flag, and in most tests with the key store too:
 * success closes the sheet, while failure leaves it open with a text and the flag as it was. A
 * failure set on the key store is lifted again by the test that set it.
 */
#include "SettingsTestSupport.hpp"

#include <app/shell/SecuritySheet.hpp>

#include <QLabel>
#include <QPushButton>

#include <gtest/gtest.h>

namespace orrindel::test {
namespace {

class SecuritySheetTest : public VaultFixture {
protected:
    void SetUp() override {
        makeUnlockedVault();
        fingerprint->available = true;
    }

    std::unique_ptr<SecuritySheet> openSheet() {
        auto sheet = std::make_unique<SecuritySheet>(*app, theme);
        sheet->show();
        return sheet;
    }

    // Enrols through the app, not through a sheet. It has to come before openSheet() where a test
    // wants the face that offers to disable.
    void enrol() {
        app->enrollBiometrics(password);
        queue->runAll();
        ASSERT_TRUE(preferences->biometricUnlockEnabled());
    }

    static const KeychainError& storeFailure() {
        // One object for the whole run, so the error the store reports and the text a test expects
        // come from the same value, and the reference stays valid.
        static const KeychainError failure = KeychainError::unexpectedStatus(KeychainStatus::interactionNotAllowed);
        return failure;
    }
};

TEST_F(SecuritySheetTest, EnablingStoresTheKeyAndCloses) {
    auto sheet = openSheet();
    ASSERT_FALSE(sheet->enabledFace());
    EXPECT_FALSE(sheet->enableButton()->isEnabled());
    typeInto(sheet->passwordField(), password);
    sheet->enable();
    // A second press while the first runs starts nothing.
    EXPECT_TRUE(sheet->working());
    EXPECT_FALSE(sheet->enableButton()->isEnabled());
    // Called directly, past the disabled button, so the sheet's own guard is tested. Without it,
    // two jobs would be pending.
    sheet->enable();
    EXPECT_EQ(queue->pending(), 1u);
    queue->runAll();
    EXPECT_EQ(sheet->result(), QDialog::Accepted);
    EXPECT_FALSE(sheet->isVisible());
    EXPECT_TRUE(preferences->biometricUnlockEnabled());
    EXPECT_TRUE(keyStore->exists());
}

TEST_F(SecuritySheetTest, EnrolmentFailuresStayOpenWithTheirText) {
    struct Case {
        const char* name;
        QString typed;
        bool storeFails;
        QString expectedPrefix;
    };
    const Case cases[] = {
        {"wrong password", "not-it", false, "Incorrect master password."},
        {"store failure", password, true, "Couldn't enable fingerprint unlock ("},
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(c.name);
        // Set anew in each pass: the first case needs a working store, so that the wrong password
        // is what fails.
        keyStore->failWith(c.storeFails ? std::optional(storeFailure()) : std::nullopt);
        auto sheet = openSheet();
        typeInto(sheet->passwordField(), c.typed);
        // click() does nothing on a disabled button, so this also relies on the typed text having
        // enabled it.
        sheet->enableButton()->click();
        queue->runAll();
        EXPECT_TRUE(sheet->isVisible());
        EXPECT_TRUE(sheet->status()->text().startsWith(c.expectedPrefix));
        EXPECT_FALSE(sheet->working());
        EXPECT_TRUE(sheet->enableButton()->isEnabled());
        EXPECT_EQ(sheet->passwordField()->text(), c.typed);
        EXPECT_FALSE(preferences->biometricUnlockEnabled());
    }
    keyStore->failWith(std::nullopt);
}

TEST_F(SecuritySheetTest, DisablingRemovesTheKeyAndCloses) {
    enrol();
    auto sheet = openSheet();
    ASSERT_TRUE(sheet->enabledFace());
    sheet->disableButton()->click();
    queue->runAll();
    EXPECT_EQ(sheet->result(), QDialog::Accepted);
    EXPECT_FALSE(preferences->biometricUnlockEnabled());
    EXPECT_FALSE(keyStore->exists());

    // The flag set with no key stored: "not found" is success.
    preferences->setBiometricUnlockEnabled(true);
    auto again = openSheet();
    again->disableButton()->click();
    queue->runAll();
    EXPECT_EQ(again->result(), QDialog::Accepted);
    EXPECT_FALSE(preferences->biometricUnlockEnabled());
}

TEST_F(SecuritySheetTest, AFailedRemovalKeepsTheFlagAndSaysWhy) {
    enrol();
    auto sheet = openSheet();
    // Set after enrol(), which needs a store that works.
    keyStore->failWith(storeFailure());
    sheet->disableButton()->click();
    queue->runAll();
    EXPECT_TRUE(sheet->isVisible());
    EXPECT_TRUE(preferences->biometricUnlockEnabled());
    EXPECT_EQ(sheet->status()->text(),
              QStringLiteral("Couldn't remove fingerprint unlock (%1).").arg(QString::fromUtf8(storeFailure().what())));
    // Lifted before the question below, so that the answer comes from a working store.
    keyStore->failWith(std::nullopt);
    EXPECT_TRUE(keyStore->exists());
}

}  // namespace
}  // namespace orrindel::test
