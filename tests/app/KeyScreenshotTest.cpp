/*
 * Fills a vault with keys, an identity and known hosts, brings the panes and sheets into the
 * states worth seeing, and passes each to one check that grabs and saves it. No picture is
 * compared with a stored one, so a wrong layout passes and has to be found by looking at the
 * images. Views load and keys are generated in the background, so the test waits for the rows, the
 * alert or the result before it grabs.
 */
#include "KeySheetTestSupport.hpp"
#include "ScreenshotSupport.hpp"

#include <app/hosts-keys/GenerateKeySheet.hpp>
#include <app/hosts-keys/KeyFormSheet.hpp>
#include <app/hosts-keys/KeyManagerView.hpp>
#include <app/hosts-keys/KnownHostsView.hpp>
#include <app/ui/ThemedWidgets.hpp>

#include <SSHEngine/keys/SSHKeyGenerator.hpp>

#include <QDir>
#include <QImage>
#include <QLineEdit>
#include <QMessageBox>
#include <QPixmap>

#include <gtest/gtest.h>

namespace orrindel::test {
namespace {

// The key screens drawn in a dark and a light theme; a blank or failed grab
// means the screen did not paint. The images stay in the build folder.
class KeyScreenshotTest : public KeySheetFixture {
protected:
    // An ASSERT that fails here leaves this function alone, and the test goes on with the next
    // screen. The second theme stays set afterwards, so the next widget is built under it.
    void check(QWidget& widget, const QString& name) {
        for (ThemeID id : {ThemeID::midnight, ThemeID::daylight}) {
            // The manager changes first because the next line reads its palette; the other way
            // round the application would get the colours of the previous theme.
            theme.setCurrent(id);
            applyApplicationTheme(theme.palette());
            settle();
            QPixmap pixmap;
            // If grab throws, pixmap stays null and the next check ends the function before an
            // image is made from it.
            EXPECT_NO_THROW(pixmap = widget.grab());
            ASSERT_FALSE(pixmap.isNull()) << name.toStdString();
            const QImage image = pixmap.toImage();
            EXPECT_FALSE(singleColour(image)) << name.toStdString() << " in " << rawValue(id).toStdString();
            EXPECT_TRUE(image.save(screenshotPath(name, id)));
        }
    }
};

// One vault serves the filled screens, and a second, empty one the panes without rows.
TEST_F(KeyScreenshotTest, TheKeySheetsTheDeleteQuestionAndTheManagerPanesInADarkAndALightTheme) {
    const GeneratedKey ed25519 = SSHKeyGenerator::generate(SSHKeyGenerator::Kind::ed25519, "ana@build-7");
    const GeneratedKey p256 = SSHKeyGenerator::generate(SSHKeyGenerator::Kind::ecdsaP256, "deploy");
    // K1 and K2 carry freshly generated key text while K3 has none, so the pane also draws a key
    // without material. The name of K2 holds characters that mean something in markup, and I1
    // refers to K2, so that key is in use.
    database.dbQueue()->write([&](Connection& db) {
        insertRecord(db, KeyRecord{"K1", "work-laptop", KeyType::ed25519, ed25519.privatePEM, ed25519.publicLine,
                                   std::nullopt, PassphrasePolicy::none, std::nullopt, "t", "t"});
        insertRecord(db, KeyRecord{"K2", "deploy <ci> & builds", KeyType::ecdsaP256, p256.privatePEM,
                                   p256.publicLine, std::nullopt, PassphrasePolicy::none, std::nullopt, "t", "t"});
        insertRecord(db, KeyRecord{"K3", "legacy", KeyType::rsa4096, "", "", std::nullopt, PassphrasePolicy::none,
                                   std::nullopt, "t", "t"});
        insertRecord(db, IdentityRecord{"I1", "ana@web", "ana", AuthMethod::key, "K2", std::nullopt, "t", "t"});
        // H1 and H2 differ in port but share a name, and H3 is an IPv6 address, whose own colons
        // stand next to the one before the port.
        insertRecord(db, KnownHostRecord{"H1", "web-1.example.org", 22, "ssh-ed25519",
                                         "SHA256:qY8rT0mS3nXk2Zp7dVbLw9GfHc4JeUa1oRiNtMyK5sE", "AAAA", "t"});
        insertRecord(db, KnownHostRecord{"H2", "web-1.example.org", 2222, "ecdsa-sha2-nistp256",
                                         "SHA256:Zx4mN8bV2cQ6wE0rT5yU9iO3pA7sD1fG8hJ2kL6zX4c", "AAAA", "t"});
        insertRecord(db, KnownHostRecord{"H3", "::1", 22, "ssh-ed25519",
                                         "SHA256:Lm3nB7vC1xZ9aS5dF2gH8jK4lQ6wE0rT3yU7iO1pA5s", "AAAA", "t"});
    });

    KeyManagerView keys(database, [] {}, theme, services());
    keys.resize(760, 420);
    showActive(keys);
    // The row indices used below are valid only once the three rows have arrived.
    ASSERT_TRUE(waitFor([&] { return keys.rows().size() == 3; }));
    keys.rows()[1]->setFocus(Qt::TabFocusReason);
    check(keys, QStringLiteral("key-manager-pane"));
    keys.requestDelete(keys.rows()[1]->key());
    ASSERT_TRUE(waitFor([&] { return keys.deleteAlert() != nullptr; }));
    check(*keys.deleteAlert(), QStringLiteral("delete-key-alert"));
    // Closes the question without agreeing to it.
    keys.deleteAlert()->reject();

    KnownHostsView hosts(database, theme);
    hosts.resize(760, 360);
    showActive(hosts);
    ASSERT_TRUE(waitFor([&] { return hosts.rows().size() == 3; }));
    hosts.rows()[2]->forgetButton()->setFocus(Qt::TabFocusReason);
    check(hosts, QStringLiteral("known-hosts-pane"));

    fixtures::TempDir emptyFolder("orrindel-key-shots-empty-");
    // Declared before the two views that read it, so it outlives them. They have no row to wait
    // for, hence the plain settle further down.
    VaultDatabase empty(emptyFolder / "vault.db", testKey());
    KeyManagerView noKeys(empty, [] {}, theme);
    noKeys.resize(760, 360);
    noKeys.show();
    KnownHostsView noHosts(empty, theme);
    noHosts.resize(760, 360);
    noHosts.show();
    settle();
    check(noKeys, QStringLiteral("key-manager-empty"));
    check(noHosts, QStringLiteral("known-hosts-empty"));

    KeyFormSheet newForm(database, std::nullopt, {}, {}, [](const KeyRecord&) {}, theme, services());
    showActive(newForm);
    check(newForm, QStringLiteral("key-form-sheet"));

    // Same id as the stored K1, but with a certificate text that cannot be parsed, to bring the
    // edit form into its error state.
    KeyRecord stored{"K1", "work-laptop", KeyType::ed25519, ed25519.privatePEM, ed25519.publicLine,
                     std::nullopt, PassphrasePolicy::none, "ssh-ed25519-cert-v01@openssh.com AAAAnot-a-cert", "t", "t"};
    KeyFormSheet editForm(database, stored, {}, {}, [](const KeyRecord&) {}, theme, services());
    showActive(editForm);
    editForm.validateAndSaveKey();
    // The check of the key waits in the manual queue until it is run here; without this there
    // would be no error text to draw.
    keyQueue->runAll();
    ASSERT_FALSE(editForm.errorText().isEmpty());
    check(editForm, QStringLiteral("key-form-sheet-error"));

    GenerateKeySheet generate(database, [](const KeyRecord&) {}, theme);
    showActive(generate);
    check(generate, QStringLiteral("generate-key-sheet"));
    generate.nameField()->setText(QStringLiteral("ci runner"));
    generate.kindPicker()->setCurrentIndex(1);
    generate.generateKey();
    // Generation ends later than the call, and the result screen exists only after it.
    ASSERT_TRUE(waitFor([&] { return generate.generated().has_value(); }));
    settle();
    check(generate, QStringLiteral("generate-key-result"));
}

}  // namespace
}  // namespace orrindel::test
