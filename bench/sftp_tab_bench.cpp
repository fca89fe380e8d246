// 2,000 files of 4 KiB through a whole file-browser tab, offscreen: the
// left pane on a local folder, the right pane on a real sshd, the tab view
// shown with its function row, transfer queue and console live.
//  - ours: select every file of one pane, Copy (the posted action the active
//    column carries out), timed until the queue has stopped and both panes
//    have settled (their last reloads answered); an upload, then a download.
//  - reference: OpenSSH's `sftp -b` putting (or getting) the same files with
//    one glob, less the same `sftp -b` with an empty batch (its start-up, key
//    exchange and login are not counted: our pane is already connected);
// the same cipher on both sides, rounds interleaved, medians. Prints a
// ratio line per direction with, beside it, the SFTP requests our side sent
// per file and the CPU time the GUI thread spent in the copy, and this
// process's peak resident memory; asserts nothing.
//
// ORRINDEL_TAB_BENCH_ROUNDS (default 5) and ORRINDEL_TAB_BENCH_FILES (default
// 2000) change the run.

#include "BenchRounds.hpp"

#include "GuiRun.hpp"

#include <app/platform/AppNotifications.hpp>
#include <app/platform/GuiExecutor.hpp>
#include <app/platform/Preferences.hpp>
#include <app/sftp-panes/PaneAttach.hpp>
#include <app/sftp-panes/PaneModel.hpp>
#include <app/sftp-panes/SFTPConsole.hpp>
#include <app/sftp-panes/SFTPTab.hpp>
#include <app/sftp-tab/SFTPTabView.hpp>
#include <app/ui/ThemeManager.hpp>
#include <app/ui/ThemeStyle.hpp>

#include <SSHEngine/EventLoopGroup.hpp>
#include <SSHEngine/SSHConnection.hpp>
#include <SSHEngine/SSHSession.hpp>
#include <SSHEngine/sftp/SFTPClient.hpp>
#include <file-transfer/LocalFileProvider.hpp>
#include <file-transfer/RemoteSFTPProvider.hpp>
#include <file-transfer/TransferEngine.hpp>
#include <tests/SSHEngine/support/SSHTestSupport.hpp>
#include <tests/fixtures/RunProcess.hpp>
#include <tests/fixtures/SshdFixture.hpp>
#include <tests/fixtures/TempDir.hpp>

#include <QApplication>
#include <QEventLoop>
#include <QTest>
#include <QTimer>

#include <pwd.h>
#include <time.h>
#include <unistd.h>

#include <chrono>
#include <cstdio>
#include <cstdlib>
#include <exception>
#include <filesystem>
#include <fstream>
#include <memory>
#include <set>
#include <stdexcept>
#include <string>
#include <vector>

namespace {

using namespace orrindel;
namespace fs = std::filesystem;
using Clock = std::chrono::steady_clock;

// Measures a many-small-files copy twice in the same process: through a live SFTPTab with both
// panes and its view, and through the sftp program run as a child. main fills one source folder,
// starts the server, builds a single OurTab and hands bench::interleave one callback per side. In
// each round the download reads what that round's upload wrote, so the upload has to come first.
// Both copy methods of OurTab share one logged-in connection, whose running request count they
// read before and after. Failures travel as exceptions to main, which prints them and returns 1.
constexpr const char* kCipher = "aes128-gcm@openssh.com";
constexpr std::size_t kFileSize = 4096;

// An unset variable gives the fallback. Set text is raised to at least 1, so "0", "-3" and "abc"
// (atoi yields 0) all give 1, which keeps the later division by the file count finite.
int envNumber(const char* name, int fallback) {
    const char* text = std::getenv(name);
    return text ? std::max(1, std::atoi(text)) : fallback;
}

double secondsSince(Clock::time_point start) { return std::chrono::duration<double>(Clock::now() - start).count(); }

// CPU time of the calling thread (the GUI thread here), in seconds.
double threadCpuSeconds() {
    // Time the thread spends asleep in its event loop is not counted, nor is work on other
    // threads, so the difference of two readings is the thread's own load.
    timespec now{};
    ::clock_gettime(CLOCK_THREAD_CPUTIME_ID, &now);
    return static_cast<double>(now.tv_sec) + static_cast<double>(now.tv_nsec) / 1e9;
}

// One copy of ours: its time, the SFTP requests it sent, and the GUI
// thread's CPU time meanwhile.
struct CopyFigures {
    double seconds = 0;
    // A count, but held as a double so that medianOf in main can reach it through the same kind of
    // member pointer as the two times.
    double requests = 0;
    double guiBusySeconds = 0;
};

// Reads the kernel's high-water mark. The 6 skips "VmHWM:", and strtoull passes the blanks and
// stops before the unit: "VmHWM:  20480 kB" gives 20480 * 1024 = 20971520 bytes. Returns 0 if no
// such line is found.
std::uint64_t peakResidentBytes() {
    std::ifstream status("/proc/self/status");
    for (std::string line; std::getline(status, line);) {
        if (line.rfind("VmHWM:", 0) == 0) return std::strtoull(line.c_str() + 6, nullptr, 10) * 1024;
    }
    return 0;
}

using bench::runOnGui;

// Hands a folder to the login account, so that the server may write there.
void handToLogin(const fs::path& folder) {
    fs::create_directories(folder);
    // If the account is unknown the folder keeps its present owner and only the mode below is set.
    // A chown that fails does throw, since the server could then be unable to write.
    if (const passwd* account = ::getpwnam(fixtures::defaultLoginUser().c_str())) {
        if (::chown(folder.c_str(), account->pw_uid, account->pw_gid) != 0)
            throw std::runtime_error("chown failed: " + folder.string());
    }
    fs::permissions(folder, fs::perms(0755));
}

void fill(const fs::path& folder, int files) {
    handToLogin(folder);
    std::string content(kFileSize, '\0');
    for (int i = 0; i < files; ++i) {
        // A fixed pattern, so each run sends the same bytes: file 10, byte 3 is (310 + 21) & 0xFF
        // = 75. Contents repeat every 256 files.
        for (std::size_t b = 0; b < kFileSize; ++b) content[b] = static_cast<char>((i * 31 + b * 7) & 0xFF);
        // The temporary stream closes at the end of the statement, so each file is flushed before
        // the next and no descriptors pile up.
        std::ofstream(folder / ("file-" + std::to_string(i) + ".bin"), std::ios::binary) << content;
    }
}

// Looks at direct children only; subfolders are neither entered nor counted.
std::size_t countFiles(const fs::path& folder) {
    std::size_t count = 0;
    for (const auto& item : fs::directory_iterator(folder)) count += item.is_regular_file() ? 1 : 0;
    return count;
}

// One `sftp -b` run of `commands`, in seconds.
double sftpBatch(fixtures::SshdFixture& sshd, const fixtures::KeyPair& key, const fs::path& batchFolder,
                 const std::string& commands) {
    const fs::path batch = batchFolder / "batch";
    // Truncates what the previous run left, and closes at the end of the statement, so sftp finds
    // the full batch on disk.
    std::ofstream(batch, std::ios::trunc) << commands;
    std::vector<std::string> argv{"sftp", "-q", "-b", batch.string(), "-c", kCipher, "-i", key.privateKey.string()};
    // Options have to precede the destination, which is why the user and host are appended last.
    for (const auto& option : sshd.clientOptions()) argv.push_back(option);
    argv.push_back(fixtures::defaultLoginUser() + "@127.0.0.1");
    // The clock starts once the batch file and arguments are ready, so it covers the child process
    // from launch to exit.
    const auto start = Clock::now();
    const auto result = fixtures::runProcess(argv, {}, {}, std::chrono::minutes(5));
    const double elapsed = secondsSince(start);
    // With -b, sftp stops at a failing put or get and exits non-zero, so a partial copy is thrown
    // out here rather than timed as a fast one.
    if (result.exitCode != 0) throw std::runtime_error("sftp failed: " + fixtures::describe(result));
    return elapsed;
}

// Keeps one connection, tab and view alive for all rounds, so login and window set-up stay out of
// the copy times. Its methods run nested event loops and belong on the GUI thread.
class OurTab {
public:
    OurTab(fixtures::SshdFixture& sshd, const fixtures::KeyPair& key, const QString& settingsFile)
        : preferences_(std::make_shared<Preferences>(settingsFile)), theme_(preferences_, notifications_) {
        SSHConnectionOptions options;
        options.ciphers = kCipher;
        connection_ = testing::openLoggedIn(strand_, sshd.port(), fixtures::defaultLoginUser(), key.privateKey, options);
        const auto channel = testing::runOn(strand_, SSHSession::openSFTPChannel(connection_));
        // Kept beside the provider that wraps the same client, because the request counter is read
        // from it directly.
        client_ = channel.client;
        server_ = std::make_shared<RemoteSFTPProvider>(channel.client, "bench", "bench");
        local_ = std::make_shared<LocalFileProvider>("/", false);
        left_ = std::make_shared<PaneModel>(QStringLiteral("left"), preferences_);
        right_ = std::make_shared<PaneModel>(QStringLiteral("right"), preferences_);
        tab_ = std::make_unique<SFTPTab>(left_, right_);
        // Each attach is run to its end before the next step, so both panes have their providers
        // before the view is built and before copyAll navigates them.
        runOnGui(left_.get(), attachProvider(local_, left_));
        runOnGui(right_.get(), attachProvider(server_, right_));
        applyApplicationTheme(theme_.palette());
        view_ = std::make_unique<SFTPTabView>(*tab_, std::vector<HostRecord>{}, SFTPTabCallbacks{}, nullptr, theme_);
        view_->resize(1200, 760);
        // Any value, even an empty one, leaves the view built but not shown, which separates the
        // cost of showing it from the rest.
        if (std::getenv("ORRINDEL_TAB_BENCH_HIDDEN")) return;
        view_->show();
        // Waiting here keeps the first exposure of the window out of the first round's figures.
        if (!QTest::qWaitForWindowExposed(view_.get())) throw std::runtime_error("the tab view was not shown");
    }
    ~OurTab() {
        // The view goes first because it was built on a reference to the tab. The connection is
        // closed last, on its own strand, while group_ still exists: members are destroyed only
        // after this body.
        view_.reset();
        tab_.reset();
        left_.reset();
        right_.reset();
        server_.reset();
        testing::onStrand(strand_, [&] { connection_->close(); });
    }

    // Every file of `from` (showing `source`) copied into the other pane
    // (showing `dest`); seconds from the posted Copy until the queue has
    // stopped and both panes have settled.
    CopyFigures copyAll(SFTPTab::Side from, const fs::path& source, const fs::path& dest) {
        PaneModel& sourcePane = *tab_->pane(from);
        PaneModel& destPane = *tab_->pane(SFTPTab::opposite(from));
        // Both navigations finish before the selection is made, so visibleEntries() below reflects
        // the source folder and the copy has its destination set.
        runOnGui(&sourcePane, sourcePane.navigateTo(source.string()));
        runOnGui(&destPane, destPane.navigateTo(dest.string()));
        // Drops finished jobs of earlier copies, so that the state check at the end concerns this
        // copy.
        tab_->engine()->clearFinished();
        tab_->console()->clear();
        std::set<std::string> all;
        for (const auto& entry : sourcePane.visibleEntries()) all.insert(entry.path);
        if (all.empty()) throw std::runtime_error("nothing to copy in " + source.string());
        sourcePane.setSelection(std::move(all));
        // The posted Copy is carried out by the active column, so the source side must be made
        // active first.
        tab_->activate(from);
        // Delivers events already posted by the navigation and selection, so they are not charged
        // to the copy.
        QCoreApplication::processEvents();

        // The event loop runs as the application's does: woken by its events,
        // never polled (a polling wait would add its sleeps to every hop back
        // to the GUI thread).
        QEventLoop loop;
        // A stopped queue is not enough: a reload may still be waiting to start or be in progress
        // in either pane, and the user would not yet see the result.
        const auto settled = [&] {
            return !tab_->engine()->isRunning() && !tab_->engine()->hasPendingJobs() && !tab_->hasPendingReloads() &&
                   !left_->isLoading() && !right_->isLoading();
        };
        const auto check = [&] {
            if (settled()) loop.quit();
        };
        // Queued, so the check runs from the loop after the emitter has returned and updated its
        // state. With the loop as context, the connections end when it goes out of scope, along
        // with the locals the lambda refers to.
        QObject::connect(tab_.get(), &SFTPTab::engineRunningChanged, &loop, check, Qt::QueuedConnection);
        QObject::connect(left_.get(), &PaneModel::listingChanged, &loop, check, Qt::QueuedConnection);
        QObject::connect(right_.get(), &PaneModel::listingChanged, &loop, check, Qt::QueuedConnection);
        // A time limit for a copy that stalls. It quits the same loop, so settled() is tested
        // again afterwards to tell the two endings apart.
        QTimer::singleShot(std::chrono::minutes(10), &loop, &QEventLoop::quit);
        // The counter runs over the whole connection, so only the difference belongs to this copy.
        const auto requestsBefore = client_->requestsSent();
        const double busyBefore = threadCpuSeconds();
        const auto start = Clock::now();
        tab_->postAction(PaneAction::copy);
        loop.exec();
        CopyFigures figures;
        figures.seconds = secondsSince(start);
        figures.guiBusySeconds = threadCpuSeconds() - busyBefore;
        figures.requests = static_cast<double>(client_->requestsSent() - requestsBefore);
        const bool done = settled();
        if (!done) throw std::runtime_error("the copy did not end");
        if (std::getenv("ORRINDEL_TAB_BENCH_TRACE")) {
            const auto& lines = tab_->console()->lines();
            // Starts at 1 because each printed figure is the gap from the line before; at most 11
            // gaps are shown.
            for (std::size_t i = 1; i < lines.size() && i < 12; ++i)
                std::printf("  +%lld ms %s\n", static_cast<long long>(lines[i - 1].time.msecsTo(lines[i].time)),
                            lines[i].text.toStdString().c_str());
        }
        // The queue also stops when jobs fail, so a settled tab alone does not prove that the
        // files were copied.
        for (const auto& job : tab_->engine()->jobs()) {
            if (job.state != TransferState::completed) throw std::runtime_error("a job did not complete: " + job.sourcePath);
        }
        return figures;
    }

    // The same copy through a bare queue of the tab's kind, without the tab:
    // no hooks, no pane reloads, no view. Where the time goes.
    CopyFigures engineAlone(SFTPTab::Side from, const fs::path& source, const fs::path& dest) {
        const bool upload = from == SFTPTab::Side::left;
        // The casts give both branches of the conditional a common type; the two provider pointers
        // have none of their own.
        const std::shared_ptr<FileProvider> sourceFiles = upload ? std::shared_ptr<FileProvider>(local_) : server_;
        const std::shared_ptr<FileProvider> destFiles = upload ? std::shared_ptr<FileProvider>(server_) : local_;
        auto engine = std::make_shared<TransferEngine>(GuiExecutor());
        for (const auto& item : fs::directory_iterator(source)) {
            // Jobs are queued before the clock starts, whereas copyAll's time includes turning the
            // selection into jobs. The size is known from fill, so no lookup is made here.
            engine->enqueue(TransferJob::make(sourceFiles, item.path().string(), destFiles,
                                              (dest / item.path().filename()).string(), kFileSize, ConflictPolicy::ask));
        }
        const auto requestsBefore = client_->requestsSent();
        const double busyBefore = threadCpuSeconds();
        const auto start = Clock::now();
        runOnGui(tab_.get(), engine->run());
        CopyFigures figures;
        figures.seconds = secondsSince(start);
        figures.guiBusySeconds = threadCpuSeconds() - busyBefore;
        figures.requests = static_cast<double>(client_->requestsSent() - requestsBefore);
        return figures;
    }

private:
    // Declared first and so destroyed last, after the strand and everything that works on it.
    EventLoopGroup group_{2};
    SSHStrand strand_ = testing::newStrand(group_);
    // Members are initialised in declaration order, and theme_ is built from this and
    // notifications_, so both must stay above it.
    std::shared_ptr<Preferences> preferences_;
    AppNotifications notifications_;
    ThemeManager theme_;
    std::shared_ptr<SSHConnection> connection_;
    std::shared_ptr<SFTPClient> client_;
    std::shared_ptr<RemoteSFTPProvider> server_;
    std::shared_ptr<LocalFileProvider> local_;
    std::shared_ptr<PaneModel> left_;
    std::shared_ptr<PaneModel> right_;
    std::unique_ptr<SFTPTab> tab_;
    std::unique_ptr<SFTPTabView> view_;
};

}  // namespace

int main(int argc, char** argv) {
    // Has to precede QApplication, which picks its platform plugin on construction. A value set by
    // the caller is respected.
    if (qEnvironmentVariableIsEmpty("QT_QPA_PLATFORM")) qputenv("QT_QPA_PLATFORM", "offscreen");
    QApplication app(argc, argv);
    try {
        const int rounds = envNumber("ORRINDEL_TAB_BENCH_ROUNDS", 5);
        const int files = envNumber("ORRINDEL_TAB_BENCH_FILES", 2000);
        fixtures::TempDir settings("orrindel-tab-bench-settings-");
        fixtures::TempDir work("orrindel-tab-bench-");
        // Lets the login account pass through to the folders below, which are handed to it one by
        // one.
        fs::permissions(work.path(), fs::perms(0755));
        const fs::path base = fs::canonical(work.path());
        const fs::path source = base / "source";
        fill(source, files);

        fixtures::SshdFixture sshd;
        const auto key = sshd.generateClientKey();
        sshd.authorizeKey(key);
        // Declared after the server and the temporary folders, so it is destroyed before them and
        // closes its connection while sshd still runs. Settings go to a temporary file, away from
        // the user's own.
        OurTab ours(sshd, key, QString::fromStdString((settings / "Orrindel.conf").string()));
        std::printf("%d files of %zu bytes, cipher %s, %d rounds\n", files, kFileSize, kCipher, rounds);

        std::vector<CopyFigures> ourUp, ourDown;
        std::vector<double> refUp, refDown, refEmpty;
        CopyFigures bareUpload;
        CopyFigures bareDownload;
        // Gives each copy its own empty folder, such as "ours-up-0", so no copy meets files of the
        // same name.
        const auto fresh = [&](const std::string& name, int round) {
            const fs::path folder = base / (name + "-" + std::to_string(round));
            handToLogin(folder);
            return folder;
        };
        const auto check = [&](const fs::path& folder) {
            if (countFiles(folder) != static_cast<std::size_t>(files))
                throw std::runtime_error(folder.string() + " holds " + std::to_string(countFiles(folder)) + " files");
        };
        bench::interleave(
            rounds,
            [&](int round) {
                const fs::path up = fresh("ours-up", round);
                ourUp.push_back(ours.copyAll(SFTPTab::Side::left, source, up));
                check(up);
                const fs::path down = fresh("ours-down", round);
                ourDown.push_back(ours.copyAll(SFTPTab::Side::right, up, down));
                check(down);
                fs::remove_all(up);
                fs::remove_all(down);
                // Run once, as a breakdown to set beside the medians rather than a median itself.
                if (round == 0) {
                    const fs::path bareUp = fresh("bare-up", round);
                    const fs::path bareDown = fresh("bare-down", round);
                    bareUpload = ours.engineAlone(SFTPTab::Side::left, source, bareUp);
                    bareDownload = ours.engineAlone(SFTPTab::Side::right, bareUp, bareDown);
                    fs::remove_all(bareUp);
                    fs::remove_all(bareDown);
                }
            },
            [&](int round) {
                const fs::path up = fresh("ref-up", round);
                const fs::path down = fresh("ref-down", round);
                // Measured in every round, so the start-up later subtracted comes from the same
                // conditions as the copies.
                refEmpty.push_back(sftpBatch(sshd, key, base, ""));
                // sftp expands the glob itself, as the command reaches it through the batch file
                // and not a shell.
                refUp.push_back(sftpBatch(sshd, key, base, "put " + source.string() + "/* " + up.string() + "/\n"));
                check(up);
                refDown.push_back(sftpBatch(sshd, key, base, "get " + up.string() + "/* " + down.string() + "/\n"));
                check(down);
                fs::remove_all(up);
                fs::remove_all(down);
            });
        const double startup = bench::median(refEmpty);
        const auto medianOf = [](const std::vector<CopyFigures>& runs, double CopyFigures::*field) {
            std::vector<double> values;
            for (const auto& run : runs) values.push_back(run.*field);
            return bench::median(values);
        };
        const double perFile = 1.0 / files;
        std::printf("sftp -b with an empty batch (start-up, key exchange, login): median %.3f s\n", startup);
        std::printf("ours upload median %.3f s, download median %.3f s\n", medianOf(ourUp, &CopyFigures::seconds),
                    medianOf(ourDown, &CopyFigures::seconds));
        std::printf("the bare queue alone (no tab, no pane reloads, no view), first round: upload %.3f s (%.2f requests "
                    "per file, GUI thread busy %.3f s), download %.3f s (%.2f requests per file, GUI thread busy %.3f s)\n",
                    bareUpload.seconds, bareUpload.requests * perFile, bareUpload.guiBusySeconds, bareDownload.seconds,
                    bareDownload.requests * perFile, bareDownload.guiBusySeconds);
        std::printf("sftp -b put median %.3f s, get median %.3f s (before the start-up is taken off)\n",
                    bench::median(refUp), bench::median(refDown));
        // Medians of 0.850 s and 0.350 s leave 0.500 s. The floor of 1 ms keeps the reference
        // positive when noise makes the start-up look as long as the copy.
        const auto net = [&](const std::vector<double>& times) { return std::max(1e-3, bench::median(times) - startup); };
        // Inside this lambda, ours is the list of runs and hides the OurTab of that name.
        const auto report = [&](const std::string& direction, const std::vector<CopyFigures>& ours,
                                const std::vector<double>& reference) {
            bench::printRatio("sftp-tab-" + direction + "-" + std::to_string(files) + "x4k",
                              medianOf(ours, &CopyFigures::seconds), net(reference), "s", bench::Better::lower, 3);
            // Each figure is a median of its own, so the percentage may combine different rounds.
            // 8000 requests for 2000 files print as 4.00.
            std::printf("  %s: %.2f SFTP requests per file, GUI thread busy %.3f s (%.0f%% of the copy) (medians)\n",
                        direction.c_str(), medianOf(ours, &CopyFigures::requests) * perFile,
                        medianOf(ours, &CopyFigures::guiBusySeconds),
                        100.0 * medianOf(ours, &CopyFigures::guiBusySeconds) / medianOf(ours, &CopyFigures::seconds));
        };
        report("upload", ourUp, refUp);
        report("download", ourDown, refDown);
        std::printf("peak resident memory %.1f MiB\n", static_cast<double>(peakResidentBytes()) / (1024.0 * 1024.0));
    } catch (const std::exception& error) {
        std::fprintf(stderr, "sftp_tab_bench: %s\n", error.what());
        return 1;
    }
    return 0;
}
