#include <app/terminal/TerminalController.hpp>

#include <app/platform/AppNotifications.hpp>
#include <app/platform/GuiExecutor.hpp>
#include <app/platform/Preferences.hpp>
#include <app/terminal/TerminalFont.hpp>
#include <app/ui/ThemeManager.hpp>

#include <asio/experimental/as_tuple.hpp>
#include <asio/bind_cancellation_slot.hpp>
#include <asio/use_awaitable.hpp>

#include <QTimer>

#include <array>
#include <cstddef>
#include <optional>
#include <utility>

// Qt's `emit` keyword would swallow asio::cancellation_signal::emit; this
// file raises its own signal with Q_EMIT.
#undef emit

namespace orrindel {

namespace {

// The size every connection starts with.
constexpr int kInitialColumns = 80;
constexpr int kInitialRows = 24;
// Output the pump feeds in one turn of the event loop at most, besides the
// block it waited for: behind a flood it takes what is already queued in
// the same turn rather than one block per turn, while keys and paints still
// get turns between.
constexpr std::size_t kPumpTurnBytes = 64 * 1024;

}  // namespace

TerminalController::TerminalController(QObject* parent)
    : TerminalController(std::make_shared<Preferences>(), ThemeManager::shared(), AppNotifications::shared(), parent) {}

TerminalController::TerminalController(std::shared_ptr<const Preferences> preferences, ThemeManager& theme,
                                       AppNotifications& notifications, QObject* parent)
    : QObject(parent), preferences_(std::move(preferences)), theme_(theme), view_(new PersistentTerminalView) {
    view_->resize(640, 400);
    view_->setDelegate(this);
    applyTheme();
    applyTerminalPrefs();
    connect(&notifications, &AppNotifications::themeChanged, this, &TerminalController::applyTheme);
    connect(&notifications, &AppNotifications::terminalPrefsChanged, this, &TerminalController::applyTerminalPrefs);
}

TerminalController::~TerminalController() {
    stopPump();
    if (view_) {
        view_->setDelegate(nullptr);
        delete view_.data();
    }
}

void TerminalController::applyTheme() {
    if (!view_) return;
    const Palette& palette = theme_.palette();
    std::array<QColor, 16> ansi;
    for (std::size_t i = 0; i < ansi.size(); ++i) ansi[i] = colorFromHex(palette.ansi[i]);
    view_->installColors(ansi);
    view_->setBackgroundColor(colorFromHex(palette.termBackground));
    view_->setForegroundColor(colorFromHex(palette.termForeground));
    view_->setCaretColor(colorFromHex(palette.termCaret));
    QColor selection = colorFromHex(palette.termSelection);
    selection.setAlphaF(0.7f);
    view_->setSelectionColor(selection);
}

void TerminalController::applyTerminalPrefs() {
    if (!view_) return;
    view_->setTerminalFont(terminalFontFromDefaults(*preferences_));
    view_->setScrollbackLines(preferences_->terminalScrollback());
}

void TerminalController::attach(std::shared_ptr<AsyncStream<Bytes>> output, InputHandler onInput,
                                ResizeHandler onResize, CloseHandler onClose) {
    onInput_ = std::move(onInput);
    onResize_ = std::move(onResize);
    onClose_ = std::move(onClose);
    setConnected(true);

    // Two pumps into one view would interleave two connections' output.
    stopPump();
    spawnOnGui(this, pump(QPointer<TerminalController>(this), std::move(output), pumpGeneration_));

    if (view_ && view_->gridLaidOut() && onResize_) {
        const int columns = view_->columns();
        const int rows = view_->rows();
        if (columns != kInitialColumns || rows != kInitialRows) onResize_(columns, rows);
    }
}

void TerminalController::detach() {
    if (onClose_) onClose_();
    stopPump();
    setConnected(false);
}

void TerminalController::stopPump() {
    // A pump of an older generation ends at its next resumption.
    ++pumpGeneration_;
    if (auto* wait = std::exchange(pumpWait_, nullptr)) wait->emit(asio::cancellation_type::terminal);
}

asio::awaitable<void> TerminalController::pump(QPointer<TerminalController> self,
                                               std::shared_ptr<AsyncStream<Bytes>> output, std::uint64_t generation) {
    asio::cancellation_signal cancel;
    for (;;) {
        if (!self || self->pumpGeneration_ != generation) co_return;
        self->pumpWait_ = &cancel;
        auto [error, block] = co_await output->next(
            asio::bind_cancellation_slot(cancel.slot(), asio::experimental::as_tuple(asio::use_awaitable)));
        if (!self) co_return;
        if (self->pumpWait_ == &cancel) self->pumpWait_ = nullptr;
        if (error || self->pumpGeneration_ != generation) co_return;
        if (!block) break;
        if (self->view_) self->view_->feed(*block);
        // The view's answers to the program may have ended this connection.
        for (std::size_t taken = block->size(); taken < kPumpTurnBytes;) {
            if (!self || self->pumpGeneration_ != generation) co_return;
            std::optional<Bytes> more = output->tryNext();
            if (!more) break;
            taken += more->size();
            if (self->view_) self->view_->feed(*more);
        }
    }
    self->setConnected(false);
}

void TerminalController::focus() {
    QTimer::singleShot(0, this, [this] {
        // Only a view inside a window can hold the focus, and only while it
        // takes the keyboard: one put behind another pane meanwhile does not.
        if (view_ && view_->window() != view_.data() && view_->focusPolicy() != Qt::NoFocus) {
            view_->setFocus(Qt::OtherFocusReason);
        }
    });
}

void TerminalController::sizeChanged(int columns, int rows) {
    if (columns < 1 || rows < 1) return;
    if (onResize_) onResize_(columns, rows);
}

void TerminalController::send(ByteView bytes) {
    if (onInput_) onInput_(Bytes(bytes.begin(), bytes.end()));
}

void TerminalController::setConnected(bool connected) {
    if (connected_ == connected) return;
    connected_ = connected;
    Q_EMIT connectedChanged();
}

}  // namespace orrindel
