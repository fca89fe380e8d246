// Terminal output speed. A generated file of text, UTF-8 and SGR colours
// (16, 256 and 24-bit) goes
//  - offscreen: through a TerminalController's pump into its view (120 × 40,
//    13 pt), with the local shell's back-pressure marks on the queue;
//  - in a real window on the X display: `cat FILE` in a local shell attached
//    to the controller, beside `xterm -fa Monospace -fs 13 -geometry 120x40
//    -e cat FILE` and alacritty at the same font size and grid, each timed
//    to its exit less the same terminal running `true`, rounds interleaved
//    (the references first in every other round), medians.
// While the window floods, input travels to the shell every 250 ms and its
// echo is timed until the view has parsed it: the time a key press takes to
// echo; an echo that does not come back during the flood is a figure too.
// For scale, the same bytes also go through libvterm's parser and
// state alone (callbacks that do nothing) and through the terminal's screen
// without a view. Prints the figures and a ratio line.
//
// ORRINDEL_TERMINAL_BENCH_MIB (default 64) and ORRINDEL_TERMINAL_BENCH_ROUNDS
// (default 3) change the file size and the number of rounds. Needs DISPLAY
// for the window part (the bench target runs it under xvfb-run). For
// profiling: `--sample FILE` writes the file, `--offscreen FILE` (with
// QT_QPA_PLATFORM=offscreen) runs one offscreen round on it.

#include "BenchRounds.hpp"

#include <app/platform/AppNotifications.hpp>
#include <app/platform/Preferences.hpp>
#include <app/terminal/TerminalController.hpp>
#include <app/terminal/TerminalScreen.hpp>
#include <app/ui/ThemeManager.hpp>

#include <SSHEngine/AsyncStream.hpp>
#include <SSHEngine/EventLoopGroup.hpp>
#include <SSHEngine/FlowLimits.hpp>
#include <SSHEngine/localshell/LocalShell.hpp>
#include <tests/fixtures/RunProcess.hpp>
#include <tests/fixtures/TempDir.hpp>

#include <QApplication>
#include <QTest>
#include <QTimer>

#include <algorithm>
#include <chrono>
#include <condition_variable>
#include <cstdio>
#include <cstdlib>
#include <filesystem>
#include <fstream>
#include <iterator>
#include <mutex>
#include <optional>
#include <random>
#include <sstream>
#include <string>
#include <thread>
#include <vector>

#include <sys/resource.h>

namespace {

using namespace orrindel;
using Clock = std::chrono::steady_clock;
using namespace std::chrono_literals;

constexpr int kColumns = 120;
constexpr int kRows = 40;
constexpr double kFontPoints = 13;
constexpr std::size_t kBlock = 4096;  // what the local shell reads at once

int envOr(const char* name, int fallback) {
    const char* value = std::getenv(name);
    return value != nullptr && std::atoi(value) > 0 ? std::atoi(value) : fallback;
}

double seconds(Clock::duration d) { return std::chrono::duration<double>(d).count(); }

// The calling thread's processor time so far (user and system), in seconds.
double threadCpuSeconds() {
    rusage usage{};
    getrusage(RUSAGE_THREAD, &usage);
    const auto toSeconds = [](const timeval& t) { return static_cast<double>(t.tv_sec) + t.tv_usec / 1e6; };
    return toSeconds(usage.ru_utime) + toSeconds(usage.ru_stime);
}

// The system's load average over the last minute.
double loadAverage() {
    double load = 0;
    return getloadavg(&load, 1) == 1 ? load : 0;
}

// This process's peak resident memory, in MiB.
double peakRssMiB() {
    std::ifstream status("/proc/self/status");
    std::string line;
    while (std::getline(status, line)) {
        if (line.rfind("VmHWM:", 0) == 0) return std::stod(line.substr(6)) / 1024.0;
    }
    return 0;
}

// Lines of words: ASCII, accented Latin, Greek, Cyrillic and CJK, some in
// colour (the 16 colours, the 256-colour table, 24-bit), no '@'.
void writeSample(const std::string& path, std::size_t bytes) {
    static const char* const words[] = {"alpha",  "beta",       "gamma",         "delta",       "résumé", "naïve",
                                        "Grüße",  "日本語",     "краска",        "λόγος",       "build",  "tests",
                                        "0x7fff", "/usr/lib64", "error: failed", "warning: 3x", "ok",     "→"};
    std::mt19937 random(64);
    std::ofstream out(path, std::ios::binary);
    std::size_t written = 0;
    std::string line;
    while (written < bytes) {
        line.clear();
        const int count = 4 + static_cast<int>(random() % 12);
        for (int i = 0; i < count; ++i) {
            const std::string word = words[random() % std::size(words)];
            const unsigned kind = random() % 20;
            if (kind < 3) {
                line += "\x1b[3" + std::to_string(1 + random() % 7) + "m" + word + "\x1b[0m";
            } else if (kind == 3) {
                line += "\x1b[1;38;5;" + std::to_string(random() % 256) + "m" + word + "\x1b[0m";
            } else if (kind == 4) {
                line += "\x1b[38;2;" + std::to_string(random() % 256) + ";" + std::to_string(random() % 256) + ";" +
                        std::to_string(random() % 256) + "m" + word + "\x1b[0m";
            } else {
                line += word;
            }
            line += ' ';
        }
        line += '\n';
        out << line;
        written += line.size();
    }
}

// One run of a child mode; its figures come back as "key=value" words on
// its last output line.
std::vector<std::pair<std::string, double>> runChild(const std::string& self, const std::string& mode,
                                                    const std::string& file, const std::string& platform) {
    const auto result = fixtures::runProcess({self, mode, file}, {},
                                             {"QT_QPA_PLATFORM=" + platform, "SHELL=/bin/sh"}, 30min);
    if (result.exitCode != 0) throw std::runtime_error(mode + " failed: " + fixtures::describe(result));
    std::istringstream lines(result.out);
    std::string line;
    std::string last;
    while (std::getline(lines, line)) {
        if (!line.empty()) last = line;
    }
    std::vector<std::pair<std::string, double>> figures;
    std::istringstream words(last);
    std::string word;
    while (words >> word) {
        const auto eq = word.find('=');
        if (eq != std::string::npos) figures.emplace_back(word.substr(0, eq), std::stod(word.substr(eq + 1)));
    }
    return figures;
}

double figure(const std::vector<std::pair<std::string, double>>& figures, const std::string& key) {
    for (const auto& [name, value] : figures) {
        if (name == key) return value;
    }
    throw std::runtime_error("no figure " + key);
}

// A controller over its own settings: 13 pt, the system monospace font.
struct Terminal {
    explicit Terminal(const fixtures::TempDir& temp)
        : preferences(std::make_shared<Preferences>(QString::fromStdString((temp / "settings.ini").string()))) {
        preferences->setTerminalFontSize(kFontPoints);
        controller = std::make_unique<TerminalController>(preferences, theme, notifications);
        view()->resize(view()->sizeForGrid(kColumns, kRows));
    }
    PersistentTerminalView* view() const { return controller->terminalView(); }

    std::shared_ptr<Preferences> preferences;
    AppNotifications notifications;
    ThemeManager theme{preferences, notifications};
    std::unique_ptr<TerminalController> controller;
};

// Counts the paints a widget receives.
class PaintCounter final : public QObject {
public:
    int paints = 0;
    bool eventFilter(QObject*, QEvent* event) override {
        if (event->type() == QEvent::Paint) ++paints;
        return false;
    }
};

// The file as a pseudo-terminal delivers it: LF as CR LF.
std::string readAsTerminalOutput(const std::string& path) {
    std::ifstream in(path, std::ios::binary);
    const std::string raw((std::istreambuf_iterator<char>(in)), std::istreambuf_iterator<char>());
    std::string bytes;
    bytes.reserve(raw.size() + raw.size() / 16);
    for (const char c : raw) {
        if (c == '\n') bytes.push_back('\r');
        bytes.push_back(c);
    }
    return bytes;
}

struct Speed {
    double mbps = 0;
    double cpuMBps = 0;  // per second of the thread's processor time
};

// The file's bytes fed in the shell's blocks to libvterm's parser and state
// alone (`screen` false: every state callback does nothing) or to a
// TerminalScreen of the bench's size, its damage taken after each block.
Speed screenSpeed(const std::string& bytes, std::size_t fileSize, bool screen) {
    TerminalScrollback scrollback(1000);
    TerminalScreen terminal(kRows, kColumns, scrollback);
    vterm_state_reset(terminal.state(), 1);
    static const VTermStateCallbacks nothing{
        [](VTermGlyphInfo*, VTermPos, void*) { return 1; },
        [](VTermPos, VTermPos, int, void*) { return 1; },
        [](VTermRect, int, int, void*) { return 1; },
        [](VTermRect, VTermRect, void*) { return 1; },
        [](VTermRect, int, void*) { return 1; },
        [](void*) { return 1; },
        [](VTermAttr, VTermValue*, void*) { return 1; },
        [](VTermProp, VTermValue*, void*) { return 1; },
        [](void*) { return 1; },
        [](int, int, VTermPos*, void*) { return 1; },
        [](int, const VTermLineInfo*, const VTermLineInfo*, void*) { return 1; }};
    if (!screen) vterm_state_set_callbacks(terminal.state(), &nothing, nullptr);
    const double cpuBefore = threadCpuSeconds();
    const auto start = Clock::now();
    for (std::size_t at = 0; at < bytes.size(); at += kBlock) {
        terminal.write(bytes.data() + at, std::min(kBlock, bytes.size() - at));
        terminal.clearDamage();
    }
    const double secs = seconds(Clock::now() - start);
    return {static_cast<double>(fileSize) / secs / 1e6,
            static_cast<double>(fileSize) / (threadCpuSeconds() - cpuBefore) / 1e6};
}

int runOffscreen(int argc, char** argv) {
    QApplication app(argc, argv);
    const std::string file = argv[2];
    fixtures::TempDir temp{"orrindel-term-bench-"};
    Terminal terminal(temp);
    terminal.view()->show();
    PaintCounter counter;
    terminal.view()->installEventFilter(&counter);

    auto output = AsyncStream<Bytes>::create();
    std::size_t total = 0;
    Clock::time_point start;
    Clock::time_point end;
    QObject::connect(terminal.controller.get(), &TerminalController::connectedChanged, &app, [&] {
        if (terminal.controller->connected()) return;
        end = Clock::now();
        app.quit();
    });
    const double cpuBefore = threadCpuSeconds();
    terminal.controller->attach(output, [](Bytes) {}, [](int, int) {}, [] {});

    // Reads the file as a pseudo-terminal would deliver it (LF as CR LF), in
    // blocks of the shell's size, and waits above the shell's high-water
    // mark as the shell does.
    std::thread producer([&] {
        std::ifstream in(file, std::ios::binary);
        std::vector<char> buffer(kBlock);
        std::mutex mutex;
        std::condition_variable drained;
        start = Clock::now();
        while (in) {
            in.read(buffer.data(), static_cast<std::streamsize>(buffer.size()));
            const auto got = static_cast<std::size_t>(in.gcount());
            if (got == 0) break;
            total += got;
            Bytes block;
            block.reserve(got + got / 16);
            for (std::size_t i = 0; i < got; ++i) {
                if (buffer[i] == '\n') block.push_back('\r');
                block.push_back(static_cast<std::uint8_t>(buffer[i]));
            }
            output->push(std::move(block));
            if (output->bufferedWeight() > kShellOutputLimits.highWater) {
                bool below = false;
                output->notifyWhenBelow(kShellOutputLimits.lowWater, [&] {
                    std::lock_guard lock(mutex);
                    below = true;
                    drained.notify_one();
                });
                std::unique_lock lock(mutex);
                drained.wait(lock, [&] { return below; });
            }
        }
        output->finish();
    });
    app.exec();
    producer.join();
    const double secs = seconds(end - start);
    // gui_cpu: the GUI thread's processor time from attach to the end.
    std::printf("offscreen seconds=%.3f mbps=%.1f rss_mib=%.1f queue_peak_kib=%.0f paints=%d gui_cpu=%.3f\n", secs,
                total / secs / 1e6, peakRssMiB(), output->peakBufferedWeight() / 1024.0, counter.paints,
                threadCpuSeconds() - cpuBefore);
    return 0;
}

// The local shell stops reading its terminal above the shell's high-water
// mark of output the view has not taken yet.
int runWindow(int argc, char** argv) {
    QApplication app(argc, argv);
    const std::string file = argv[2];
    const std::size_t total = std::filesystem::file_size(file);
    fixtures::TempDir temp{"orrindel-term-bench-"};
    Terminal terminal(temp);
    PersistentTerminalView* view = terminal.view();
    view->setWindowTitle(QStringLiteral("terminal_output_bench"));
    view->show();
    if (!QTest::qWaitForWindowExposed(view, 10000)) throw std::runtime_error("the window never showed");
    PaintCounter counter;
    view->installEventFilter(&counter);

    EventLoopGroup group(2);
    auto shell = LocalShell::start(std::nullopt, 80, 24, group);
    // The press waiting for its echo, and the echo times so far.
    std::optional<Clock::time_point> pressed;
    std::vector<double> echoMs;
    terminal.controller->attach(
        shell->output(),
        [&](Bytes input) {
            // The view's answer to the echoed cursor-position query ("ESC [",
            // then "row;colR") marks the moment the echo was parsed.
            const std::string text(input.begin(), input.end());
            if (pressed && text.size() > 2 && text.back() == 'R' && text.find(';') != std::string::npos) {
                echoMs.push_back(std::chrono::duration<double, std::milli>(Clock::now() - *pressed).count());
                pressed.reset();
                return;
            }
            shell->write(input);
        },
        [&](int columns, int rows) { shell->resize(columns, rows); }, [&] { shell->stop(); });

    // Looks at the screen every 10 ms, not after every event: reading all
    // its rows must not weigh on what is measured.
    const auto waitFor = [&](const std::function<bool()>& done, std::chrono::seconds limit) {
        const auto until = Clock::now() + limit;
        auto nextLook = Clock::now();
        for (;;) {
            if (Clock::now() >= nextLook) {
                if (done()) return;
                if (Clock::now() >= until) throw std::runtime_error("timed out waiting for the terminal");
                nextLook = Clock::now() + 10ms;
            }
            QCoreApplication::processEvents(QEventLoop::AllEvents, 5);
        }
    };
    const auto screenHas = [&](const QString& text) {
        for (int row = 0; row < view->rows(); ++row) {
            if (view->rowText(row) == text) return true;
        }
        return false;
    };
    waitFor([&] { return !view->rowText(0).isEmpty(); }, 20s);
    // The echo of ESC must arrive raw, not as "^[".
    QTest::keyClicks(view, QStringLiteral("stty -echoctl; echo ready"));
    QTest::keyClick(view, Qt::Key_Return);
    waitFor([&] { return screenHas(QStringLiteral("ready")); }, 20s);

    QTest::keyClicks(view, QStringLiteral("cat %1; echo __DO\"\"NE__").arg(QString::fromStdString(file)));
    const Clock::time_point start = Clock::now();
    QTest::keyClick(view, Qt::Key_Return);

    // Into the flood, every 250 ms from its first half second on, input for
    // the shell once the last press has echoed: the terminal's
    // cursor-position query, which comes back as the shell's echo and makes
    // the view answer. It travels as one write (a paste), so the flood cannot
    // split it.
    QTimer presses;
    presses.setInterval(250);
    QObject::connect(&presses, &QTimer::timeout, view, [&] {
        if (pressed) return;
        pressed = Clock::now();
        view->pasteText(QStringLiteral("\x1b[6n"));
    });
    QTimer::singleShot(250, view, [&] { presses.start(); });
    waitFor([&] { return screenHas(QStringLiteral("__DONE__")); }, 1800s);
    const Clock::time_point end = Clock::now();
    presses.stop();
    const double secs = seconds(end - start);
    terminal.controller->detach();
    // No echo at all during the flood: -1 for its times.
    const double echoMedian = echoMs.empty() ? -1 : bench::median(echoMs);
    const double echoMax = echoMs.empty() ? -1 : *std::max_element(echoMs.begin(), echoMs.end());
    std::printf("window seconds=%.3f mbps=%.1f echo_ms=%.1f echo_max_ms=%.1f echoes=%zu rss_mib=%.1f paints=%d "
                "fps=%.1f\n",
                secs, total / secs / 1e6, echoMedian, echoMax, echoMs.size(), peakRssMiB(), counter.paints,
                counter.paints / secs);
    return 0;
}

int runComparison(const char* self) {
    const int mib = envOr("ORRINDEL_TERMINAL_BENCH_MIB", 64);
    const int rounds = envOr("ORRINDEL_TERMINAL_BENCH_ROUNDS", 3);
    fixtures::TempDir temp{"orrindel-term-bench-"};
    const std::string file = (temp / "sample.txt").string();
    writeSample(file, static_cast<std::size_t>(mib) << 20);
    const double megabytes = static_cast<double>(std::filesystem::file_size(file)) / 1e6;
    std::printf("terminal output: %d MiB of text, UTF-8 and SGR colours; %d × %d cells at %.0f pt; load average %.1f "
                "on %u processors\n",
                mib, kColumns, kRows, kFontPoints, loadAverage(), std::thread::hardware_concurrency());

    {
        const std::string bytes = readAsTerminalOutput(file);
        const auto fileSize = static_cast<std::size_t>(std::filesystem::file_size(file));
        std::vector<double> state, screen, stateCpu, screenCpu;
        for (int round = 0; round < rounds; ++round) {
            const Speed alone = screenSpeed(bytes, fileSize, false);
            const Speed withScreen = screenSpeed(bytes, fileSize, true);
            state.push_back(alone.mbps);
            stateCpu.push_back(alone.cpuMBps);
            screen.push_back(withScreen.mbps);
            screenCpu.push_back(withScreen.cpuMBps);
        }
        std::printf("for scale: libvterm's parser and state alone %.1f MB/s (%.1f MB per CPU second), with the "
                    "terminal's screen %.1f MB/s (%.1f MB per CPU second) (medians of %d rounds, no view)\n",
                    bench::median(state), bench::median(stateCpu), bench::median(screen), bench::median(screenCpu),
                    rounds);
    }

    std::vector<double> offscreen, offscreenRss, queuePeak, guiCpu;
    for (int round = 0; round < rounds; ++round) {
        const auto figures = runChild(self, "--offscreen", file, "offscreen");
        offscreen.push_back(figure(figures, "mbps"));
        offscreenRss.push_back(figure(figures, "rss_mib"));
        queuePeak.push_back(figure(figures, "queue_peak_kib"));
        guiCpu.push_back(figure(figures, "gui_cpu"));
        std::printf("  offscreen round %d: %.1f MB/s, peak memory %.1f MiB, queue peak %.0f KiB, %.0f paints, "
                    "GUI thread busy %.2f s; load average %.1f\n",
                    round + 1, offscreen.back(), offscreenRss.back(), queuePeak.back(), figure(figures, "paints"),
                    guiCpu.back(), loadAverage());
    }
    std::printf("offscreen (controller pump → view): median %.1f MB/s, peak memory %.1f MiB, queue peak %.0f KiB "
                "(target ≥ 50 MB/s); GUI thread %.1f MB per CPU second\n",
                bench::median(offscreen), bench::median(offscreenRss), bench::median(queuePeak),
                megabytes / bench::median(guiCpu));

    if (std::getenv("DISPLAY") == nullptr) {
        std::printf("no DISPLAY: the window comparison with xterm is skipped (run under xvfb-run)\n");
        return 0;
    }
    // A reference terminal running `command`, timed to its exit; none when
    // it could not run (its failure is printed once).
    struct Reference {
        const char* name;
        std::vector<std::string> argv;  // up to the command to run
        std::vector<double> mbps;
        bool failed = false;
    };
    Reference xterm{"xterm", {"xterm", "-fa", "Monospace", "-fs", "13", "-geometry", "120x40", "-e"}, {}};
    Reference alacritty{"alacritty",
                        {"alacritty", "--config-file", "/dev/null", "-o", "font.size=13", "-o",
                         "window.dimensions.columns=120", "-o", "window.dimensions.lines=40", "-e"},
                        {}};
    const auto timeReference = [&](Reference& reference, int round) {
        if (reference.failed) return;
        const auto run = [&](const std::vector<std::string>& command) -> std::optional<double> {
            std::vector<std::string> argv = reference.argv;
            argv.insert(argv.end(), command.begin(), command.end());
            const auto start = Clock::now();
            const auto result = fixtures::runProcess(argv, {}, {}, 30min);
            if (result.exitCode != 0) {
                std::printf("  %s could not run: %s\n", reference.name, fixtures::describe(result).c_str());
                reference.failed = true;
                return std::nullopt;
            }
            return seconds(Clock::now() - start);
        };
        const std::optional<double> startup = run({"true"});
        if (!startup) return;
        const std::optional<double> catSeconds = run({"cat", file});
        if (!catSeconds) return;
        reference.mbps.push_back(megabytes / std::max(0.001, *catSeconds - *startup));
        std::printf("  window round %d: %s %.1f MB/s (%.2f s less %.2f s start-up)\n", round + 1, reference.name,
                    reference.mbps.back(), *catSeconds, *startup);
    };
    std::vector<double> ours, echo, echoMax, floodSeconds;
    int silentRounds = 0;
    bench::interleave(
        rounds,
        [&](int round) {
            const auto figures = runChild(self, "--window", file, "xcb");
            ours.push_back(figure(figures, "mbps"));
            floodSeconds.push_back(figure(figures, "seconds"));
            if (figure(figures, "echoes") == 0) {
                ++silentRounds;
                std::printf("  window round %d: ours %.1f MB/s (%.2f s, %.0f fps, echo: none within %.0f s)\n",
                            round + 1, ours.back(), floodSeconds.back(), figure(figures, "fps"), floodSeconds.back());
                return;
            }
            echo.push_back(figure(figures, "echo_ms"));
            echoMax.push_back(figure(figures, "echo_max_ms"));
            std::printf("  window round %d: ours %.1f MB/s (%.2f s, %.0f fps, echo median %.0f ms, longest %.0f ms "
                        "of %.0f presses)\n",
                        round + 1, ours.back(), floodSeconds.back(), figure(figures, "fps"), echo.back(),
                        echoMax.back(), figure(figures, "echoes"));
        },
        [&](int round) {
            timeReference(xterm, round);
            timeReference(alacritty, round);
        });
    const double oursMedian = bench::median(ours);
    for (const Reference* reference : {&xterm, &alacritty}) {
        if (reference->mbps.empty()) {
            std::printf("cat through a local shell in a window: ours %.1f MB/s, %s did not run\n", oursMedian,
                        reference->name);
            continue;
        }
        std::printf("cat through a local shell in a window: ours %.1f MB/s, %s %.1f MB/s\n", oursMedian,
                    reference->name, bench::median(reference->mbps));
    }
    if (echo.empty()) {
        std::printf("key echo during the flood: none within %.0f s in any round\n", bench::median(floodSeconds));
    } else {
        const std::string silent = silentRounds > 0 ? ", none in " + std::to_string(silentRounds) + " round(s)" : "";
        std::printf("key echo during the flood: median %.0f ms, longest %.0f ms, with the shell's %zu KiB output "
                    "queue (target < 100 ms)%s\n",
                    bench::median(echo), *std::max_element(echoMax.begin(), echoMax.end()),
                    kShellOutputLimits.highWater >> 10, silent.c_str());
    }
    // xterm's ratio (target ≥ 1×), then alacritty's (target ≥ 1.5×).
    for (const auto& [reference, suffix] : {std::pair{&xterm, ""}, std::pair{&alacritty, "-alacritty"}}) {
        if (reference->mbps.empty()) continue;
        const double referenceMedian = bench::median(reference->mbps);
        std::printf("ratio terminal-output%s ours=%.1f reference=%.1f unit=MB/s ratio=%.2f better=higher\n", suffix,
                    oursMedian, referenceMedian, oursMedian / referenceMedian);
    }
    return 0;
}

}  // namespace

int main(int argc, char** argv) {
    try {
        if (argc == 3 && std::string(argv[1]) == "--offscreen") return runOffscreen(argc, argv);
        if (argc == 3 && std::string(argv[1]) == "--window") return runWindow(argc, argv);
        if (argc == 3 && std::string(argv[1]) == "--sample") {
            // The file alone, for profiling one child mode by hand.
            writeSample(argv[2], static_cast<std::size_t>(envOr("ORRINDEL_TERMINAL_BENCH_MIB", 64)) << 20);
            return 0;
        }
        return runComparison(argv[0]);
    } catch (const std::exception& error) {
        std::fprintf(stderr, "terminal_output_bench: %s\n", error.what());
        return 1;
    }
}
