#pragma once

#include <app/terminal/TerminalTab.hpp>
#include <app/terminal/TerminalView.hpp>

#include <SSHEngine/SSHEngineError.hpp>

#include <VaultCore/Bytes.hpp>

#include <QCoreApplication>
#include <QElapsedTimer>
#include <QEventLoop>
#include <QStringList>
#include <QThread>

#include <functional>
#include <string>
#include <string_view>
#include <utility>
#include <vector>

namespace orrindel::test {

// Local tabs whose shell never starts: tabs to open, name and close without
// a process or a peer.
inline TerminalTabServices shellLessTabs() {
    TerminalTabServices services;
    services.startLocalShell = []() -> std::shared_ptr<LocalShell> {
        throw SSHEngineError::protocolError("failed to start local shell");
    };
    return services;
}

inline void feed(TerminalView& view, std::string_view bytes) {
    view.feed(ByteView(reinterpret_cast<const std::uint8_t*>(bytes.data()), bytes.size()));
}

// What a terminal view tells its delegate.
class RecordingTerminalDelegate final : public TerminalViewDelegate {
public:
    void sizeChanged(int columns, int rows) override { sizes.emplace_back(columns, rows); }
    void send(ByteView bytes) override { sent.append(bytes.begin(), bytes.end()); }

    std::vector<std::pair<int, int>> sizes;
    std::string sent;
};

// Runs the event loop until `done` holds or `limitMs` pass. Between turns
// it yields the processor: the peers it waits for need it.
inline bool spinUntil(const std::function<bool()>& done, int limitMs = 10000) {
    QElapsedTimer clock;
    clock.start();
    while (!done() && clock.elapsed() < limitMs) {
        QCoreApplication::processEvents(QEventLoop::AllEvents, 10);
        QThread::msleep(1);
    }
    return done();
}

// Whether any row of the screen reads exactly `text`.
inline bool screenHasRow(const TerminalView& view, const QString& text) {
    for (int row = 0; row < view.rows(); ++row) {
        if (view.rowText(row) == text) return true;
    }
    return false;
}

// Every line the view holds, the scrollback first, without the blank rows
// below the last written one.
inline QStringList transcript(const TerminalView& view) {
    QStringList lines;
    for (int line = 0; line < view.scrollbackCount(); ++line) lines << view.scrollbackText(line);
    for (int row = 0; row < view.rows(); ++row) lines << view.rowText(row);
    while (!lines.isEmpty() && lines.last().isEmpty()) lines.removeLast();
    return lines;
}

}  // namespace orrindel::test
