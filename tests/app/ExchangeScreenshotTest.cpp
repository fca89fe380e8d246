/*
 * Takes the export and import sheets through their states and saves a picture of each in two
 * themes. The test checks only that something was painted; whether it looks right is left to
 * whoever opens the images. One sheet of each kind goes through its states in turn, so a picture
 * depends on the steps before it.
 */
#include "ExchangeSheetTestSupport.hpp"
#include "ScreenshotSupport.hpp"

#include <app/exchange/ExportSheet.hpp>
#include <app/exchange/ImportSheet.hpp>
#include <app/ui/RevealableSecureField.hpp>
#include <app/ui/ThemeStyle.hpp>

#include <QDir>
#include <QImage>
#include <QPixmap>
#include <QPushButton>

#include <gtest/gtest.h>

#include <functional>

namespace orrindel::test {
namespace {

// Both sheets in their states, drawn in a dark and a light theme; the images
// stay in the build folder.
class ExchangeScreenshotTest : public ExchangeSheetFixture {
protected:
    // Leaves the theme on daylight when it returns. An ASSERT in here leaves only this helper, so
    // the test goes on to its next state after a failed grab.
    void shoot(QWidget& sheet, const QString& name) {
        for (ThemeID id : {ThemeID::midnight, ThemeID::daylight}) {
            theme.setCurrent(id);
            applyApplicationTheme(theme.palette());
            settle();
            const QImage image = sheet.grab().toImage();
            ASSERT_FALSE(image.isNull()) << name.toStdString();
            const QRgb corner = image.pixel(0, 0);
            // One pixel unlike the top left corner is enough to count as drawn, and both loops
            // stop at the first one found.
            bool drawn = false;
            for (int y = 0; y < image.height() && !drawn; ++y) {
                for (int x = 0; x < image.width() && !drawn; ++x) drawn = image.pixel(x, y) != corner;
            }
            EXPECT_TRUE(drawn) << name.toStdString() << " is blank";
            EXPECT_TRUE(image.save(screenshotPath(name, id)));
        }
    }
};

TEST_F(ExchangeScreenshotTest, BothSheetsPaintInEveryState) {
    ExportSheet exportSheet(database(), manual(), theme);
    exportSheet.show();
    shoot(exportSheet, QStringLiteral("export-empty"));
    typeInto(exportSheet.passphraseInput(), "short");
    typeInto(exportSheet.confirmInput(), "short");
    exportSheet.exportButton()->click();
    shoot(exportSheet, QStringLiteral("export-error"));

    insert(KnownHostRecord{"KH-1", "web.example.org", 22, "ssh-ed25519", "SHA256:local", "AAAAlocal", ""});
    // Sealed under "pw", so the entry "wrong" below cannot open it and the replace ends in an
    // error to draw, while "pw" then opens it and gives the merge plan.
    const auto file = writeExchangeFile("Orrindel-2025-03-07.orrindel", testing::samplePayload(), "pw");
    ImportSheet importSheet(database(), {}, threaded(), theme);
    importSheet.show();
    shoot(importSheet, QStringLiteral("import-empty"));
    picker->answers.push_back(file);
    importSheet.chooseFile();
    ASSERT_TRUE(waitFor([&] { return importSheet.envelope().has_value(); }));
    typeInto(importSheet.passphraseInput(), "wrong");
    shoot(importSheet, QStringLiteral("import-merge"));
    importSheet.setMode(ImportSheet::Mode::replace);
    importSheet.primaryButton()->click();
    ASSERT_TRUE(waitFor([&] { return !importSheet.working(); }));
    shoot(importSheet, QStringLiteral("import-replace-error"));
    importSheet.setMode(ImportSheet::Mode::merge);
    typeInto(importSheet.passphraseInput(), "pw");
    importSheet.primaryButton()->click();
    ASSERT_TRUE(waitFor([&] { return !importSheet.working(); }));
    ASSERT_NE(importSheet.plan(), nullptr);
    shoot(importSheet, QStringLiteral("import-preview"));
}

}  // namespace
}  // namespace orrindel::test
