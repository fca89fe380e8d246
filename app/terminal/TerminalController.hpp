#pragma once

#include <app/terminal/PersistentTerminalView.hpp>

#include <SSHEngine/AsyncStream.hpp>
#include <VaultCore/Bytes.hpp>

#include <asio/awaitable.hpp>
#include <asio/cancellation_signal.hpp>

#include <QObject>
#include <QPointer>

#include <cstdint>
#include <functional>
#include <memory>

namespace orrindel {

class AppNotifications;
class Preferences;
class ThemeManager;

// Joins one terminal tab's view to whatever connection is current: the
// connection's output is pumped into the view, the view's keystrokes and
// size changes go to the connection. It keeps the view's colours, font and
// scrollback in line with the theme and the user's terminal settings.
//
// The controller owns its view for its whole life; whoever shows the view
// only borrows it. GUI thread only.
class TerminalController final : public QObject, public TerminalViewDelegate {
    Q_OBJECT
    Q_PROPERTY(bool connected READ connected NOTIFY connectedChanged)
public:
    using InputHandler = std::function<void(Bytes)>;
    using ResizeHandler = std::function<void(int columns, int rows)>;
    using CloseHandler = std::function<void()>;

    // Over the user's settings, the process-wide theme and notices.
    explicit TerminalController(QObject* parent = nullptr);
    TerminalController(std::shared_ptr<const Preferences> preferences, ThemeManager& theme,
                       AppNotifications& notifications, QObject* parent = nullptr);
    ~TerminalController() override;

    PersistentTerminalView* terminalView() const noexcept { return view_.data(); }
    bool connected() const noexcept { return connected_; }

    // Connects to a connection: its output is fed to the view block by
    // block, in order, until it ends (then connected turns false and the
    // view keeps what it shows). When the view's grid is laid out and is not
    // the 80 × 24 every connection starts with, onResize hears it at once.
    // A pump still running from an earlier attach is stopped.
    void attach(std::shared_ptr<AsyncStream<Bytes>> output, InputHandler onInput, ResizeHandler onResize,
                CloseHandler onClose);
    // Ends the connection through onClose and stops the pump.
    void detach();
    // On the next turn of the event loop, gives the view the keyboard focus
    // when it sits inside a window.
    void focus();

    void applyTheme();
    void applyTerminalPrefs();

    // The view's reports: a grid of fewer than one column or row never
    // reaches the connection; input without a connection is dropped.
    void sizeChanged(int columns, int rows) override;
    void send(ByteView bytes) override;

signals:
    void connectedChanged();

private:
    void setConnected(bool connected);
    void stopPump();
    static asio::awaitable<void> pump(QPointer<TerminalController> self, std::shared_ptr<AsyncStream<Bytes>> output,
                                      std::uint64_t generation);

    std::shared_ptr<const Preferences> preferences_;
    ThemeManager& theme_;
    QPointer<PersistentTerminalView> view_;

    InputHandler onInput_;
    ResizeHandler onResize_;
    CloseHandler onClose_;
    // The pump's pending wait for output, while there is one; the signal
    // lives in the pump's frame.
    asio::cancellation_signal* pumpWait_ = nullptr;
    std::uint64_t pumpGeneration_ = 0;
    bool connected_ = false;
};

}  // namespace orrindel
