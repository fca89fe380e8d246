// The export and the merge preview of a 10,000-host store through the
// export and import sheets, against the same calls of the backup facade
// made directly, with the longest pause of the GUI event loop while each
// sheet works: the sheets run the key derivation, the file and the plan on
// a worker thread, so the loop should never stop for long.

#include "ExchangeBenchSupport.hpp"

#include <app/exchange/ExportSheet.hpp>
#include <app/exchange/ImportSheet.hpp>
#include <app/platform/AppNotifications.hpp>
#include <app/platform/AppVersion.hpp>
#include <app/platform/Preferences.hpp>
#include <app/ui/RevealableSecureField.hpp>
#include <app/ui/ThemeManager.hpp>

#include <vault-store/exchange/ExchangeFile.hpp>
#include <vault-store/exchange/VaultBackup.hpp>

#include <VaultCore/Crypto.hpp>
#include <VaultCore/Timestamps.hpp>

#include <QApplication>
#include <QElapsedTimer>
#include <QEventLoop>
#include <QLineEdit>
#include <QPushButton>
#include <QTimer>

#include <algorithm>
#include <cstdio>
#include <cstdlib>
#include <filesystem>
#include <functional>
#include <memory>
#include <vector>

namespace {

using namespace orrindel;
using namespace orrindel::bench;

// Used by both the export and the preview loop. With three values the median is the middle one, so
// a single slow run does not move it.
constexpr int runs = 3;
// Typed into the sheets and also turned into secret for the direct calls, so both sides derive
// from the same input and the import can open what the export wrote.
const QString passphrase = QStringLiteral("correct horse battery staple");

// Answers every dialog with one path.
class FixedPicker final : public FilePicker {
public:
    // Assigned before each sheet asks for a file. The sheets get this same object through
    // services, so a new value reaches them without a new picker.
    std::filesystem::path path;
    // The answer is an engaged optional even for an empty path, so a sheet never sees a cancelled
    // dialog.
    std::optional<std::filesystem::path> chooseSaveLocation(QWidget*, const QString&, const PickedFileType&) override {
        return path;
    }
    std::optional<std::filesystem::path> chooseFileToOpen(QWidget*, const PickedFileType&) override { return path; }
};

struct SheetRun {
    double ms = 0;
    double longestPauseMs = 0;
    // When the longest pause ended, from the start.
    double longestPauseAtMs = 0;
};

// Starts the sheet's work with start, then runs the event loop until done
// says it has finished, timing it and measuring the longest gap between two
// turns of the loop.
SheetRun runSheet(const std::function<void()>& start, const std::function<bool()>& done) {
    SheetRun run;
    // Not running until start() below. lastTurn begins at 0 to match, so the first gap is measured
    // from the moment the clock starts.
    QElapsedTimer clock;
    qint64 lastTurn = 0;
    QEventLoop loop;
    QTimer turn;
    turn.setTimerType(Qt::PreciseTimer);
    // An idle loop therefore shows gaps of about 1 ms rather than 0, and the precise timer type
    // keeps Qt from coarsening that interval.
    turn.setInterval(1);
    QObject::connect(&turn, &QTimer::timeout, [&] {
        const qint64 now = clock.nsecsElapsed();
        // With the last turn at 2,000,000 ns and this one at 47,000,000 ns, the pause is 45 ms and
        // is recorded as ending at 47 ms.
        const double pause = static_cast<double>(now - lastTurn) / 1e6;
        if (pause > run.longestPauseMs) {
            run.longestPauseMs = pause;
            run.longestPauseAtMs = static_cast<double>(now) / 1e6;
        }
        lastTurn = now;
        // Asked after the gap is recorded, so the block that finishes the work still counts.
        // Nothing else quits the loop, so done has to turn true for runSheet to return.
        if (done()) loop.quit();
    });
    clock.start();
    turn.start();
    // Runs between starting the clock and entering the loop. No tick can be handled until start
    // returns to the loop, so time a click handler spends blocking shows up as part of the first
    // pause.
    start();
    loop.exec();
    // Completion is noticed on a tick, so the total can include about one timer interval of
    // waiting.
    run.ms = static_cast<double>(clock.nsecsElapsed()) / 1e6;
    return run;
}

// Takes a copy, so sorting leaves the caller's order alone. The list must not be empty; {30, 10,
// 20} gives 20, and an even count would give the upper of the two middle values.
double median(std::vector<double> values) {
    std::sort(values.begin(), values.end());
    return values[values.size() / 2];
}

// Where in the run the loop stopped longest tells a pause of the sheet's
// own (at the start or the end) from the machine's scheduling.
void printRun(const char* what, const SheetRun& run) {
    std::printf("%s through the sheet: %.1f ms, longest pause %.1f ms, ending %.1f ms into the run\n", what, run.ms,
                run.longestPauseMs, run.longestPauseAtMs);
}

void typeInto(RevealableSecureField* field, const QString& text) { field->input()->setText(text); }

void report(const char* what, double sheetMs, double directMs, double pauseMs) {
    std::printf("%-44s %9.1f ms\n", (std::string(what) + " through the sheet").c_str(), sheetMs);
    std::printf("%-44s %9.1f ms\n", (std::string(what) + " by the facade directly").c_str(), directMs);
    std::printf("%-44s %9.1f ms\n", "longest pause of the GUI event loop", pauseMs);
}

}  // namespace

int main(int argc, char** argv) {
    // Has to come before QApplication, which picks its platform plugin while being constructed. A
    // platform already set in the environment is kept.
    if (qEnvironmentVariableIsEmpty("QT_QPA_PLATFORM")) qputenv("QT_QPA_PLATFORM", "offscreen");
    QApplication application(argc, argv);

    // mkdtemp overwrites the X characters in place, so it needs a writable string, and folder may
    // be built from it only after the call succeeds.
    std::string folderTemplate = (std::filesystem::temp_directory_path() / "exchange-sheet-bench-XXXXXX").string();
    if (mkdtemp(folderTemplate.data()) == nullptr) {
        std::perror("mkdtemp");
        return 1;
    }
    const std::filesystem::path folder(folderTemplate);
    const auto store = std::make_unique<VaultDatabase>(folder / "vault.db", Crypto::randomKey(32));
    fillLargeVault(*store);

    auto preferences = std::make_shared<Preferences>(QString::fromStdString((folder / "settings.ini").string()));
    AppNotifications notifications;
    ThemeManager theme(preferences, notifications);
    // Kept under its concrete type so that path can still be set after services holds it as a
    // FilePicker.
    auto picker = std::make_shared<FixedPicker>();
    ExchangeServices services;
    services.picker = picker;
    services.background = std::make_shared<ThreadBackgroundQueue>();

    // Declared before secret and alive until main ends, so the bytes the view points at stay valid
    // while secret is in use.
    const QByteArray utf8 = passphrase.toUtf8();
    const auto secret = std::make_shared<const SecureBytes>(
        ByteView(reinterpret_cast<const std::uint8_t*>(utf8.constData()), static_cast<std::size_t>(utf8.size())));
    const std::string now = iso8601Text(std::chrono::system_clock::now());

    std::vector<double> exportDirect, exportSheet, exportPause;
    for (int i = 0; i < runs; ++i) {
        // Passes the sheet's own memKiB so the key derivation is set to the same memory cost, and
        // writes to a separate file so the sheet's export is left alone.
        exportDirect.push_back(millisecondsOf([&] {
            await(VaultBackup::exportToFile(*store, folder / "direct.orrindel", secret, now, ExchangeFile::deviceName(),
                                            appShortVersion(), ExportSheet::memKiB));
        }));
        picker->path = folder / "sheet.orrindel";
        // A new sheet each round starts without leftover state. Building, showing and filling it
        // happen before runSheet starts its clock.
        ExportSheet sheet(*store, services, theme);
        sheet.show();
        typeInto(sheet.passphraseInput(), passphrase);
        typeInto(sheet.confirmInput(), passphrase);
        // The sheet closing itself is the sign that the export is over, so the time runs from the
        // click until the sheet is hidden.
        const SheetRun run = runSheet([&] { sheet.exportButton()->click(); }, [&] { return !sheet.isVisible(); });
        if (sheet.error()) {
            std::fprintf(stderr, "export failed: %s\n", qPrintable(*sheet.error()));
            return 1;
        }
        printRun("export", run);
        exportSheet.push_back(run.ms);
        exportPause.push_back(run.longestPauseMs);
    }

    std::vector<double> previewDirect, previewSheet, previewPause;
    // Left by the last export round, since each round writes to the same path. The direct and the
    // sheet preview both read it.
    const auto file = folder / "sheet.orrindel";
    for (int i = 0; i < runs; ++i) {
        previewDirect.push_back(
            millisecondsOf([&] { await(VaultBackup::previewMerge(file, secret, *store, now)); }));
        picker->path = file;
        ImportSheet sheet(*store, {}, services, theme);
        sheet.show();
        sheet.chooseFile();
        // The file was already chosen, so there is nothing to start; this only turns the loop
        // until reading is over. Its timing is dropped and stays out of the preview figure.
        runSheet([] {}, [&] { return !sheet.reading(); });
        typeInto(sheet.passphraseInput(), passphrase);
        // The click must make working() true before it returns, otherwise the first tick would
        // take the run for finished.
        const SheetRun run =
            runSheet([&] { sheet.primaryButton()->click(); }, [&] { return !sheet.working(); });
        if (sheet.plan() == nullptr) {
            std::fprintf(stderr, "preview failed: %s\n", qPrintable(sheet.error().value_or(QString())));
            return 1;
        }
        printRun("merge preview", run);
        previewSheet.push_back(run.ms);
        previewPause.push_back(run.longestPauseMs);
    }
    std::filesystem::remove_all(folder);

    std::printf("exchange sheets: %d hosts, %d rules, %d keys; Argon2id %lld KiB; median of %d runs\n", hostCount,
                ruleCount, keyCount, static_cast<long long>(ExportSheet::memKiB), runs);
    const double exportSheetMs = median(exportSheet), exportDirectMs = median(exportDirect);
    const double previewSheetMs = median(previewSheet), previewDirectMs = median(previewDirect);
    // The worst pause of the runs is reported, not the median: with 4, 5 and 60 ms a median would
    // hide the 60 ms stall.
    report("export", exportSheetMs, exportDirectMs, *std::max_element(exportPause.begin(), exportPause.end()));
    report("merge preview", previewSheetMs, previewDirectMs,
           *std::max_element(previewPause.begin(), previewPause.end()));
    // Above 1 means the sheet is slower: 660 ms against 600 ms prints 1.10.
    std::printf("ratio export-sheet ours=%.1f reference=%.1f unit=ms ratio=%.2f better=lower\n", exportSheetMs,
                exportDirectMs, exportSheetMs / exportDirectMs);
    std::printf("ratio preview-sheet ours=%.1f reference=%.1f unit=ms ratio=%.2f better=lower\n", previewSheetMs,
                previewDirectMs, previewSheetMs / previewDirectMs);
    return 0;
}
