// Opening, editing and saving a 10 MiB text file in an editor tab on a real
// sshd:
//  - ours: a new EditorTab over an open SFTP channel loads the file, one
//    character is changed, and the tab saves it back (load and save run on
//    the Qt thread as in the application);
//  - reference: OpenSSH's `sftp -b` with a batch that gets and puts the same
//    file, less the same run with an empty batch (start-up and login not
//    counted on either side);
// both with the same cipher, rounds interleaved, medians. Then, offscreen:
// the time from a loaded tab to its text painted in a new EditorTabView,
// and the cost of one typed character in that view (key event handled, the
// tab's text and dirty state updated), against a 16.7 ms frame. Prints
// figures and ratio lines; asserts nothing.
//
// First of all, before anything else has grown the heap: the peak resident
// memory the process gains while a tab loads the file, shows it in a view,
// takes one typed character and saves, per MiB of file, against a budget of
// six times the file.
//
// ORRINDEL_EDITOR_BENCH_ROUNDS (default 5) sets the number of rounds.

#include "BenchRounds.hpp"

#include <app/ui/PlainTextEditor.hpp>
#include "GuiRun.hpp"

#include <app/platform/AppNotifications.hpp>
#include <app/platform/GuiExecutor.hpp>
#include <app/platform/Preferences.hpp>
#include <app/sftp-tab/EditorTab.hpp>
#include <app/sftp-tab/EditorTabView.hpp>
#include <app/ui/ThemeManager.hpp>
#include <app/ui/ThemeStyle.hpp>

#include <SSHEngine/EventLoopGroup.hpp>
#include <SSHEngine/SSHConnection.hpp>
#include <SSHEngine/SSHSession.hpp>
#include <file-transfer/RemoteSFTPProvider.hpp>
#include <tests/SSHEngine/support/SSHTestSupport.hpp>
#include <tests/fixtures/RunProcess.hpp>
#include <tests/fixtures/SshdFixture.hpp>
#include <tests/fixtures/TempDir.hpp>

#include <QApplication>
#include <QEventLoop>
#include <QPlainTextEdit>
#include <QTest>

#include <malloc.h>
#include <pwd.h>
#include <unistd.h>

#include <chrono>
#include <cstdio>
#include <cstdlib>
#include <exception>
#include <filesystem>
#include <fstream>
#include <iterator>
#include <memory>
#include <stdexcept>
#include <string>
#include <vector>

namespace {

using namespace orrindel;
namespace fs = std::filesystem;
using Clock = std::chrono::steady_clock;

constexpr const char* kCipher = "aes128-gcm@openssh.com";
constexpr std::size_t kFileBytes = 10u << 20;
constexpr double kFrameBudget = 1000.0 / 60;
constexpr double kResidentBudgetPerMiB = 6.0;

int rounds() {
    const char* text = std::getenv("ORRINDEL_EDITOR_BENCH_ROUNDS");
    return text ? std::max(1, std::atoi(text)) : 5;
}

double millisecondsSince(Clock::time_point start) {
    return std::chrono::duration<double, std::milli>(Clock::now() - start).count();
}

using bench::runOnGui;

asio::awaitable<void> saveOrThrow(EditorTab* tab) {
    const bool saved = co_await tab->save();
    if (!saved) throw std::runtime_error("save failed: " + tab->status().value_or(QString()).toStdString());
}

// Lines of source-like text, 10 MiB in all.
std::string textOfTenMiB() {
    std::string text;
    text.reserve(kFileBytes);
    for (std::size_t line = 0; text.size() < kFileBytes; ++line) {
        text += "    value_" + std::to_string(line) + " = compute(alpha, beta, gamma); // line of text\n";
    }
    text.resize(kFileBytes - 1);
    text += '\n';
    return text;
}

class OurSide {
public:
    OurSide(fixtures::SshdFixture& sshd, const fixtures::KeyPair& key) {
        SSHConnectionOptions options;
        options.ciphers = kCipher;
        connection_ = testing::openLoggedIn(strand_, sshd.port(), fixtures::defaultLoginUser(), key.privateKey, options);
        const auto channel = testing::runOn(strand_, SSHSession::openSFTPChannel(connection_));
        provider_ = std::make_shared<RemoteSFTPProvider>(channel.client, "bench", "bench");
    }
    ~OurSide() {
        provider_.reset();
        testing::onStrand(strand_, [&] { connection_->close(); });
    }

    // Open, change one character, save: in ms.
    double openEditSave(const std::string& path, int round) {
        const auto start = Clock::now();
        EditorTab tab(provider_, path);
        runOnGui(&tab, tab.load());
        if (!tab.loadedOnce()) throw std::runtime_error("load failed: " + tab.status().value_or(QString()).toStdString());
        QString text = tab.text();
        text[4] = QChar(u'a' + round % 26);
        tab.setText(text);
        runOnGui(&tab, saveOrThrow(&tab));
        return millisecondsSince(start);
    }

    std::shared_ptr<FileProvider> provider() const { return provider_; }

private:
    EventLoopGroup group_{2};
    SSHStrand strand_ = testing::newStrand(group_);
    std::shared_ptr<SSHConnection> connection_;
    std::shared_ptr<FileProvider> provider_;
};

// One `sftp -b` run of `batchText`, in ms.
double sftpRun(fixtures::SshdFixture& sshd, const fixtures::KeyPair& key, const fs::path& folder,
               const std::string& batchText) {
    const fs::path batch = folder / "batch";
    std::ofstream(batch, std::ios::trunc) << batchText;
    std::vector<std::string> argv{"sftp", "-q", "-b", batch.string(), "-c", kCipher, "-i", key.privateKey.string()};
    for (const auto& option : sshd.clientOptions()) argv.push_back(option);
    argv.push_back(fixtures::defaultLoginUser() + "@127.0.0.1");
    const auto start = Clock::now();
    const auto result = fixtures::runProcess(argv, {}, {}, std::chrono::minutes(2));
    const double elapsed = millisecondsSince(start);
    if (result.exitCode != 0) throw std::runtime_error("sftp failed: " + fixtures::describe(result));
    return elapsed;
}

// A line of /proc/self/status ("VmRSS", "VmHWM") in KiB.
long statusKiB(const std::string& field) {
    std::ifstream status("/proc/self/status");
    std::string line;
    while (std::getline(status, line)) {
        if (line.rfind(field + ":", 0) == 0) return std::atol(line.c_str() + field.size() + 1);
    }
    throw std::runtime_error("no " + field + " in /proc/self/status");
}

// Sets the peak resident size back to the current one.
void resetPeakResident() {
    std::ofstream clear("/proc/self/clear_refs");
    clear << "5";
    if (!clear.flush()) throw std::runtime_error("can't reset the peak resident size");
}

// The bytes malloc has handed out and not yet taken back, in MiB.
double heapInUseMiB() {
    const struct mallinfo2 info = ::mallinfo2();
    return static_cast<double>(info.uordblks + info.hblkhd) / (1 << 20);
}

void printResidentFigures(const std::shared_ptr<FileProvider>& provider, const std::string& path,
                          std::uintmax_t fileBytes, ThemeManager& theme) {
    ::malloc_trim(0);
    resetPeakResident();
    const long before = statusKiB("VmRSS");
    const double heapBefore = heapInUseMiB();
    // Where the memory goes: the resident growth after each step, its peak
    // so far, and the heap in use (resident growth beyond it is memory freed
    // inside malloc's arena but not given back).
    const auto stage = [&](const char* name) {
        std::printf("memory: after %-6s resident %+7.1f MiB, peak %+7.1f MiB, heap in use %+7.1f MiB\n", name,
                    static_cast<double>(statusKiB("VmRSS") - before) / 1024,
                    static_cast<double>(statusKiB("VmHWM") - before) / 1024, heapInUseMiB() - heapBefore);
    };
    {
        auto tab = std::make_shared<EditorTab>(provider, path);
        runOnGui(tab.get(), tab->load());
        if (!tab->loadedOnce()) throw std::runtime_error("load failed");
        stage("loaded");
        EditorTabView view(tab, false, {}, theme);
        view.resize(900, 640);
        view.show();
        if (!QTest::qWaitForWindowExposed(&view)) throw std::runtime_error("the editor was never shown");
        QApplication::processEvents();
        stage("shown");
        PlainTextEditor* area = view.textArea();
        if (area == nullptr) throw std::runtime_error("no text area");
        area->setFocus();
        QTest::keyClick(area, Qt::Key_A);
        if (!tab->isDirty()) throw std::runtime_error("the typed key did not reach the tab");
        stage("typed");
        runOnGui(tab.get(), saveOrThrow(tab.get()));
        if (tab->isDirty()) throw std::runtime_error("the saved tab is still unsaved");
        stage("saved");
        QApplication::processEvents();
    }
    stage("closed");
    const long peak = statusKiB("VmHWM");
    const double fileMiB = static_cast<double>(fileBytes) / (1 << 20);
    const double grownMiB = static_cast<double>(peak - before) / 1024;
    std::printf("memory: open, show, type, save %.1f MiB: peak resident growth %.1f MiB\n", fileMiB, grownMiB);
    bench::printRatio("editor-peak-resident-per-mib", grownMiB / fileMiB, kResidentBudgetPerMiB, "MiB/MiB",
                      bench::Better::lower, 2);
}

// The same for Qt's plain text widget alone, given the file's text: what
// the document and its layout take before any of ours.
void printWidgetResidentFigures(const fs::path& file) {
    ::malloc_trim(0);
    resetPeakResident();
    const long before = statusKiB("VmRSS");
    {
        QString text;
        {
            std::ifstream in(file, std::ios::binary);
            const std::string bytes((std::istreambuf_iterator<char>(in)), std::istreambuf_iterator<char>());
            text = QString::fromUtf8(bytes);
        }
        QPlainTextEdit widget;
        widget.setPlainText(text);
        widget.resize(900, 640);
        widget.show();
        if (!QTest::qWaitForWindowExposed(&widget)) throw std::runtime_error("the widget was never shown");
        QApplication::processEvents();
        widget.setFocus();
        QTest::keyClick(&widget, Qt::Key_A);
        QApplication::processEvents();
    }
    const double fileMiB = static_cast<double>(fs::file_size(file)) / (1 << 20);
    const double grownMiB = static_cast<double>(statusKiB("VmHWM") - before) / 1024;
    std::printf("memory: a bare QPlainTextEdit given the same text, shown, one typed character: peak resident growth "
                "%.1f MiB (%.2f per MiB of file)\n",
                grownMiB, grownMiB / fileMiB);
}

void printViewFigures(const std::shared_ptr<FileProvider>& provider, const std::string& path, const fs::path& settings) {
    auto preferences = std::make_shared<Preferences>(QString::fromStdString(settings.string()));
    AppNotifications notifications;
    ThemeManager theme(preferences, notifications);
    applyApplicationTheme(theme.palette());

    auto tab = std::make_shared<EditorTab>(provider, path);
    runOnGui(tab.get(), tab->load());
    std::vector<double> shown;
    std::vector<double> typed;
    for (int repeat = 0; repeat < 5; ++repeat) {
        const auto start = Clock::now();
        EditorTabView view(tab, false, {}, theme);
        view.resize(900, 640);
        view.show();
        if (!QTest::qWaitForWindowExposed(&view)) throw std::runtime_error("the editor was never shown");
        view.repaint();
        shown.push_back(millisecondsSince(start));
        QApplication::processEvents();
        PlainTextEditor* area = view.textArea();
        if (area == nullptr) throw std::runtime_error("no text area");
        area->setFocus();
        for (int key = 0; key < 20; ++key) {
            const auto typedStart = Clock::now();
            QTest::keyClick(area, Qt::Key_A);
            if (!tab->isDirty()) throw std::runtime_error("the typed key did not reach the tab");
            typed.push_back(millisecondsSince(typedStart));
        }
    }
    std::printf("view: loaded 10 MiB text painted in a new view %.1f ms (median of %zu)\n", bench::median(shown),
                shown.size());
    std::printf("view: one typed character %.2f ms median, %.2f ms p90 (of %zu)\n", bench::median(typed),
                bench::percentile(typed, 0.9), typed.size());
    bench::printRatio("editor-typed-character", bench::median(typed), kFrameBudget, "ms", bench::Better::lower, 2);
    std::fflush(stdout);
}

}  // namespace

int main(int argc, char** argv) {
    qputenv("QT_QPA_PLATFORM", QByteArrayLiteral("offscreen"));
    QApplication app(argc, argv);
    try {
        fixtures::SshdFixture sshd;
        const auto key = sshd.generateClientKey();
        sshd.authorizeKey(key);
        fixtures::TempDir folder("orrindel-editor-bench-");
        const passwd* account = ::getpwnam(fixtures::defaultLoginUser().c_str());
        if (account == nullptr) throw std::runtime_error("no login account");
        fs::permissions(folder.path(), fs::perms(0777));
        const fs::path file = folder.path() / "big.txt";
        std::ofstream(file, std::ios::binary) << textOfTenMiB();
        fs::permissions(file, fs::perms(0666));
        if (::chown(file.c_str(), account->pw_uid, account->pw_gid) != 0) throw std::runtime_error("chown failed");
        const fs::path copy = folder.path() / "copy.txt";

        OurSide ours(sshd, key);
        {
            auto preferences =
                std::make_shared<Preferences>(QString::fromStdString((folder.path() / "Orrindel.conf").string()));
            AppNotifications notifications;
            ThemeManager theme(preferences, notifications);
            applyApplicationTheme(theme.palette());
            printResidentFigures(ours.provider(), file.string(), fs::file_size(file), theme);
            printWidgetResidentFigures(file);
        }
        std::vector<double> oursTimes;
        std::vector<double> getPut;
        std::vector<double> empty;
        const std::string batch = "get " + file.string() + " " + copy.string() + "\nput " + copy.string() + " " +
                                  file.string() + "\n";
        bench::interleave(
            rounds(), [&](int round) { oursTimes.push_back(ours.openEditSave(file.string(), round)); },
            [&](int) {
                getPut.push_back(sftpRun(sshd, key, folder.path(), batch));
                empty.push_back(sftpRun(sshd, key, folder.path(), ""));
            });
        const double reference = bench::median(getPut) - bench::median(empty);
        std::printf("ours: open, edit one character, save 10 MiB: %.1f ms median of %zu\n", bench::median(oursTimes),
                    oursTimes.size());
        std::printf("sftp -b: get and put %.1f ms, empty batch %.1f ms (medians)\n", bench::median(getPut),
                    bench::median(empty));
        bench::printRatio("editor-open-save-10mib", bench::median(oursTimes), reference, "ms", bench::Better::lower);

        printViewFigures(ours.provider(), file.string(), folder.path() / "Orrindel.conf");
    } catch (const std::exception& error) {
        std::fprintf(stderr, "editor_open_save_bench: %s\n", error.what());
        return 1;
    }
    return 0;
}
