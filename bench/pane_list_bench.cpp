// Listing a large folder in a file pane. A folder of 10,000 entries (some
// folders and dot files, mixed-case and accented names) on a real sshd:
//  - ours: from navigateTo until visibleEntries is ready, through the remote
//    provider on an open SFTP channel (the pane run on the Qt thread);
//  - reference: OpenSSH's `sftp -b` running `ls -l` of that folder, less the
//    same batch on an empty folder (start-up and connect not counted);
// both with the same cipher, rounds interleaved, medians. The listing is
// also timed apart from the pane, to show where the time goes. Then the Qt-thread
// time of the pane's recompute after a listing, of each re-sort and of the
// hidden-names toggle at 10,000 and 100,000 entries (target: one 16 ms frame
// at 10,000). Then the pane list view on the offscreen platform: the time
// from a listing of 10,000 (and 100,000) entries arriving to the first
// painted frame of a shown pane, and of a header click's re-sort with its
// repaint; each compared with the budget of one frame at 60 Hz (16.7 ms),
// the target, in its ratio line. Prints figures and ratio lines; asserts
// nothing.
//
// ORRINDEL_PANE_BENCH_ROUNDS (default 7) sets the number of rounds.

#include "GuiRun.hpp"

#include <app/platform/AppNotifications.hpp>
#include <app/platform/GuiExecutor.hpp>
#include <app/platform/Preferences.hpp>
#include <app/sftp-panes/PaneModel.hpp>
#include <app/sftp-panes/SFTPPaneView.hpp>
#include <app/ui/ThemeManager.hpp>
#include <app/ui/ThemeStyle.hpp>

#include <SSHEngine/EventLoopGroup.hpp>
#include <SSHEngine/SSHConnection.hpp>
#include <SSHEngine/SSHSession.hpp>
#include <file-transfer/EntryOrder.hpp>
#include <file-transfer/RemoteSFTPProvider.hpp>
#include <tests/SSHEngine/support/SSHTestSupport.hpp>
#include <tests/fixtures/RunProcess.hpp>
#include <tests/fixtures/SshdFixture.hpp>
#include <tests/fixtures/TempDir.hpp>

#include <QApplication>
#include <QEventLoop>
#include <QLocale>
#include <QTest>

#include <algorithm>
#include <chrono>
#include <cstdio>
#include <cstdlib>
#include <exception>
#include <filesystem>
#include <fstream>
#include <functional>
#include <memory>
#include <stdexcept>
#include <string>
#include <vector>

namespace {

using namespace orrindel;
namespace fs = std::filesystem;
using Clock = std::chrono::steady_clock;

constexpr const char* kCipher = "aes128-gcm@openssh.com";
constexpr std::size_t kEntries = 10'000;

int rounds() {
    const char* text = std::getenv("ORRINDEL_PANE_BENCH_ROUNDS");
    return text ? std::max(1, std::atoi(text)) : 7;
}

double millisecondsSince(Clock::time_point start) {
    return std::chrono::duration<double, std::milli>(Clock::now() - start).count();
}

double median(std::vector<double> values) {
    std::sort(values.begin(), values.end());
    const std::size_t middle = values.size() / 2;
    return values.size() % 2 ? values[middle] : (values[middle - 1] + values[middle]) / 2;
}

// Entry number i: every tenth a folder, every twentieth a dot name, the
// rest files with mixed-case and accented stems and assorted extensions.
std::string nameOf(std::size_t i) {
    static const char* const stems[] = {"Report", "report", "Überblick", "école", "Zeta",   "alpha",
                                        "Ärger",  "naïve",  "DATA",      "photo", "Élan",   "zèbre"};
    static const char* const extensions[] = {".txt", ".JPG", ".tar.gz", "", ".md", ".PDF", ".Txt", ".cpp"};
    const std::string number = std::to_string(i);
    if (i % 20 == 7) return ".config-" + number;
    if (i % 10 == 3) return std::string(stems[i % 12]) + " folder " + number;
    return std::string(stems[(i / 3) % 12]) + "-" + number + extensions[i % 8];
}

bool isFolderNumber(std::size_t i) { return i % 10 == 3 && i % 20 != 7; }

// The same mix in memory, for the Qt-thread figures.
std::vector<FileEntry> syntheticListing(std::size_t count) {
    std::vector<FileEntry> entries;
    entries.reserve(count);
    const auto base = std::chrono::system_clock::time_point(std::chrono::hours(24 * 365 * 50));
    for (std::size_t i = 0; i < count; ++i) {
        FileEntry entry;
        entry.name = nameOf(i);
        entry.path = "/srv/data/" + entry.name;
        entry.isDirectory = isFolderNumber(i);
        entry.size = (i * 7919) % 100'000;
        if (i % 13 != 0) entry.modified = base + std::chrono::seconds((i * 104'729) % 10'000'000);
        entry.posixPermissions = 0644;
        entries.push_back(std::move(entry));
    }
    return entries;
}

using bench::runOnGui;

asio::awaitable<void> listInto(std::shared_ptr<FileProvider> provider, std::string folder,
                               std::vector<FileEntry>* listing) {
    *listing = co_await provider->list(std::move(folder));
}

class OurSide {
public:
    OurSide(fixtures::SshdFixture& sshd, const fixtures::KeyPair& key, const QString& settingsFile) {
        SSHConnectionOptions options;
        options.ciphers = kCipher;
        connection_ = testing::openLoggedIn(strand_, sshd.port(), fixtures::defaultLoginUser(), key.privateKey, options);
        const auto channel = testing::runOn(strand_, SSHSession::openSFTPChannel(connection_));
        provider_ = std::make_shared<RemoteSFTPProvider>(channel.client, "bench", "bench");
        pane_ = std::make_shared<PaneModel>(QStringLiteral("right"), std::make_shared<Preferences>(settingsFile));
        pane_->setProvider(provider_);
    }
    ~OurSide() {
        pane_.reset();
        provider_.reset();
        testing::onStrand(strand_, [&] { connection_->close(); });
    }

    // navigateTo until the rows are ready, in ms.
    double navigate(const std::string& folder) {
        const auto start = Clock::now();
        runOnGui(pane_.get(), pane_->navigateTo(folder));
        const double elapsed = millisecondsSince(start);
        if (pane_->error()) throw std::runtime_error("listing failed: " + pane_->error()->toStdString());
        return elapsed;
    }
    std::size_t rowsShown() const { return pane_->visibleEntries().size(); }

    struct Split {
        double listing;   // the provider's list, as its caller waits for it
        double ordering;  // of which the provider's own name order, on the caller's thread
        double recompute;
    };
    // The provider's listing alone and the recompute that follows it, in ms.
    Split listThenRecompute(const std::string& folder) {
        std::vector<FileEntry> listing;
        auto start = Clock::now();
        runOnGui(pane_.get(), listInto(provider_, folder, &listing));
        const double listed = millisecondsSince(start);
        std::vector<FileEntry> reordered = listing;
        start = Clock::now();
        sortEntries(reordered);
        const double ordering = millisecondsSince(start);
        start = Clock::now();
        pane_->setEntries(std::move(listing));
        return {listed, ordering, millisecondsSince(start)};
    }

private:
    EventLoopGroup group_{2};
    SSHStrand strand_ = testing::newStrand(group_);
    std::shared_ptr<SSHConnection> connection_;
    std::shared_ptr<FileProvider> provider_;
    std::shared_ptr<PaneModel> pane_;
};

// One `sftp -b` run of `ls -l folder`, in ms.
double sftpList(fixtures::SshdFixture& sshd, const fixtures::KeyPair& key, const fs::path& batchFolder,
                const fs::path& folder) {
    const fs::path batch = batchFolder / "batch";
    std::ofstream(batch, std::ios::trunc) << "ls -l " << folder.string() << "\n";
    std::vector<std::string> argv{"sftp", "-q", "-b", batch.string(), "-c", kCipher, "-i", key.privateKey.string()};
    for (const auto& option : sshd.clientOptions()) argv.push_back(option);
    argv.push_back(fixtures::defaultLoginUser() + "@127.0.0.1");
    const auto start = Clock::now();
    const auto result = fixtures::runProcess(argv, {}, {}, std::chrono::minutes(2));
    const double elapsed = millisecondsSince(start);
    if (result.exitCode != 0) throw std::runtime_error("sftp failed: " + fixtures::describe(result));
    return elapsed;
}

// The Qt-thread work of a pane over `count` entries, in ms: each figure the
// best of kRepeats and their median (other work on the machine only ever
// adds time).
constexpr int kRepeats = 5;

std::string bestAndMedian(const std::vector<double>& times) {
    char text[64];
    std::snprintf(text, sizeof text, "%.1f ms (median %.1f)", *std::min_element(times.begin(), times.end()),
                  median(times));
    return text;
}

void printGuiFigures(std::size_t count, const QString& settingsFile) {
    auto pane = std::make_shared<PaneModel>(QStringLiteral("left"), std::make_shared<Preferences>(settingsFile));
    const std::vector<FileEntry> listing = syntheticListing(count);
    std::vector<double> recompute;
    for (int repeat = 0; repeat < kRepeats; ++repeat) {
        std::vector<FileEntry> copy = listing;
        const auto start = Clock::now();
        pane->setEntries(std::move(copy));
        recompute.push_back(millisecondsSince(start));
    }

    struct Step {
        const char* label;
        std::function<void()> act;
        std::vector<double> times;
    };
    using Key = PaneModel::SortKey;
    // One round of header clicks and toggles ends where it began.
    std::vector<Step> steps{
        {"name desc", [&] { pane->setSortKey(Key::name); }, {}},
        {"ext", [&] { pane->setSortKey(Key::ext); }, {}},
        {"ext desc", [&] { pane->setSortKey(Key::ext); }, {}},
        {"size", [&] { pane->setSortKey(Key::size); }, {}},
        {"size desc", [&] { pane->setSortKey(Key::size); }, {}},
        {"modified", [&] { pane->setSortKey(Key::modified); }, {}},
        {"modified desc", [&] { pane->setSortKey(Key::modified); }, {}},
        {"name", [&] { pane->setSortKey(Key::name); }, {}},
        {"show hidden", [&] { pane->setShowHidden(true); }, {}},
        {"hide hidden", [&] { pane->setShowHidden(false); }, {}},
    };
    for (int repeat = 0; repeat < kRepeats; ++repeat) {
        for (Step& step : steps) {
            const auto start = Clock::now();
            step.act();
            step.times.push_back(millisecondsSince(start));
        }
    }
    std::printf("qt thread, %zu entries, best of %d: recompute after the listing %s\n", count, kRepeats,
                bestAndMedian(recompute).c_str());
    for (const Step& step : steps) std::printf("  %-14s %s\n", step.label, bestAndMedian(step.times).c_str());
    std::fflush(stdout);
}

// The pane list view shown offscreen at a usual size: a listing arriving
// until its first frame is painted, and a header click's re-sort until
// its frame is painted, in ms. The frames are painted at once (repaint),
// as the event loop would paint them on its next turn.
constexpr double kFrameBudget = 1000.0 / 60;

void printPaintFigures(std::size_t count, const QString& settingsFile) {
    auto preferences = std::make_shared<Preferences>(settingsFile);
    AppNotifications notifications;
    ThemeManager theme(preferences, notifications);
    applyApplicationTheme(theme.palette());
    const std::vector<FileEntry> listing = syntheticListing(count);

    std::vector<double> firstFrame, recomputeOnly, resort;
    for (int repeat = 0; repeat < kRepeats; ++repeat) {
        auto pane = std::make_shared<PaneModel>(QStringLiteral("left"), preferences);
        pane->setPath("/srv/data");
        SFTPPaneView view(pane, QStringLiteral("bench"), {}, true, 1, theme);
        view.resize(640, 600);
        view.show();
        if (!QTest::qWaitForWindowExposed(&view)) throw std::runtime_error("the pane was never shown");
        view.repaint();

        std::vector<FileEntry> copy = listing;
        auto start = Clock::now();
        pane->setEntries(std::move(copy));
        const double recomputed = millisecondsSince(start);
        view.repaint();
        firstFrame.push_back(millisecondsSince(start));
        recomputeOnly.push_back(recomputed);

        using Key = PaneModel::SortKey;
        for (Key key : {Key::size, Key::size, Key::modified, Key::ext, Key::name}) {
            start = Clock::now();
            pane->setSortKey(key);
            view.repaint();
            resort.push_back(millisecondsSince(start));
        }
    }
    std::printf("pane view, %zu entries, offscreen 640 x 600, best of %d: listing to first frame %s, of which the "
                "pane's recompute %s; re-sort and repaint %s\n",
                count, kRepeats, bestAndMedian(firstFrame).c_str(), bestAndMedian(recomputeOnly).c_str(),
                bestAndMedian(resort).c_str());
    const double first = median(firstFrame);
    const double sorted = median(resort);
    std::printf("ratio pane-first-frame-%zuk ours=%.1f reference=%.1f unit=ms ratio=%.2f better=lower\n",
                count / 1000, first, kFrameBudget, first / kFrameBudget);
    std::printf("ratio pane-resort-repaint-%zuk ours=%.1f reference=%.1f unit=ms ratio=%.2f better=lower\n",
                count / 1000, sorted, kFrameBudget, sorted / kFrameBudget);
    std::fflush(stdout);
}

}  // namespace

int main(int argc, char** argv) {
    if (qEnvironmentVariableIsEmpty("QT_QPA_PLATFORM")) qputenv("QT_QPA_PLATFORM", "offscreen");
    QApplication app(argc, argv);
    // Names collate as in a real locale (ICU), not as plain text.
    QLocale::setDefault(QLocale(QStringLiteral("en_US")));
    try {
        fixtures::TempDir settings("orrindel-pane-bench-settings-");
        const QString settingsFile = QString::fromStdString((settings / "Orrindel.conf").string());

        fixtures::SshdFixture sshd;
        const auto key = sshd.generateClientKey();
        sshd.authorizeKey(key);
        fixtures::TempDir folder("orrindel-pane-bench-");
        fs::permissions(folder.path(), fs::perms(0755));
        const fs::path big = fs::canonical(folder.path()) / "big";
        const fs::path empty = fs::canonical(folder.path()) / "empty";
        fs::create_directory(big);
        fs::create_directory(empty);
        for (std::size_t i = 0; i < kEntries; ++i) {
            if (isFolderNumber(i)) {
                fs::create_directory(big / nameOf(i));
            } else {
                std::ofstream(big / nameOf(i)) << i;
            }
        }
        std::printf("folder of %zu entries, cipher %s, %d rounds, locale en_US\n", kEntries, kCipher, rounds());

        std::vector<double> ours, theirs, theirsEmpty, listed, ordered, recomputed;
        OurSide side(sshd, key, settingsFile);
        side.navigate(empty.string());  // the channel warmed up once
        // Each of our measurements follows a pair of sftp runs, as the other
        // does: the first listing after them is the slower one.
        const auto sftpPair = [&] {
            theirs.push_back(sftpList(sshd, key, folder.path(), big));
            theirsEmpty.push_back(sftpList(sshd, key, folder.path(), empty));
        };
        for (int round = 1; round <= rounds(); ++round) {
            sftpPair();
            side.navigate(empty.string());
            ours.push_back(side.navigate(big.string()));
            if (side.rowsShown() == 0) throw std::runtime_error("no rows shown");
            sftpPair();
            const auto split = side.listThenRecompute(big.string());
            listed.push_back(split.listing);
            ordered.push_back(split.ordering);
            recomputed.push_back(split.recompute);
            std::printf("round %d: ours %.1f ms (then apart: provider listing %.1f ms, recompute %.1f ms); "
                        "sftp ls -l %.1f ms and %.1f ms, empty folder %.1f ms and %.1f ms\n",
                        round, ours.back(), split.listing, split.recompute, theirs.end()[-2], theirs.back(),
                        theirsEmpty.end()[-2], theirsEmpty.back());
            std::fflush(stdout);
        }
        const double reference = median(theirs) - median(theirsEmpty);
        std::printf("medians: ours %.1f ms; where it goes: provider listing %.1f ms (of which its own name order "
                    "%.1f ms on the Qt thread), pane recompute %.1f ms, the rest the Qt event loop\n",
                    median(ours), median(listed), median(ordered), median(recomputed));
        std::printf("medians: sftp ls -l %.1f ms - %.1f ms on an empty folder = %.1f ms\n", median(theirs),
                    median(theirsEmpty), reference);
        std::printf("ratio pane-list-10k ours=%.1f reference=%.1f unit=ms ratio=%.2f better=lower\n", median(ours),
                    reference, median(ours) / reference);
        std::fflush(stdout);

        printGuiFigures(10'000, settingsFile);
        printGuiFigures(100'000, settingsFile);
        printPaintFigures(10'000, settingsFile);
        printPaintFigures(100'000, settingsFile);
    } catch (const std::exception& error) {
        std::fprintf(stderr, "pane_list_bench: %s\n", error.what());
        return 1;
    }
    return 0;
}
