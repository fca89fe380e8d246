#include <app/main-window/TrustSheetPresenter.hpp>

#include <app/connecting/HostKeyPromptBridge.hpp>
#include <app/main-window/TOFUView.hpp>

#include <QApplication>
#include <QDialog>
#include <QTimer>

namespace orrindel {

namespace {

// Whether `widget` belongs to `window`: it or one of its parents is it.
bool belongsTo(const QWidget* widget, const QWidget& window) {
    for (; widget != nullptr; widget = widget->parentWidget()) {
        if (widget == &window) return true;
    }
    return false;
}

}  // namespace

TrustSheetPresenter::TrustSheetPresenter(std::shared_ptr<HostKeyPromptBridge> bridge, ThemeManager& theme,
                                         QWidget& window)
    : QObject(&window), bridge_(std::move(bridge)), theme_(theme), window_(window) {
    connect(bridge_.get(), &HostKeyPromptBridge::pendingChanged, this, &TrustSheetPresenter::present);
    // A question that waited for a window is shown once this one is built.
    QTimer::singleShot(0, this, &TrustSheetPresenter::present);
}

void TrustSheetPresenter::dropSheet() {
    if (TOFUView* sheet = sheet_) {
        sheet_ = nullptr;
        sheet->hide();
        sheet->deleteLater();
    }
}

void TrustSheetPresenter::present() {
    const std::optional<HostKeyRequest> pending = bridge_->pending();
    if (sheet_ && (!pending || sheet_->request().id != pending->id)) dropSheet();
    if (!pending || sheet_) return;

    // Above the topmost modal dialog of this window, else over the window.
    QWidget* parent = &window_;
    QWidget* modal = QApplication::activeModalWidget();
    auto* dialog = qobject_cast<QDialog*>(modal);
    if (dialog != nullptr && qobject_cast<TOFUView*>(dialog) == nullptr && belongsTo(dialog, window_)) {
        parent = dialog;
        // The dialog closing takes the sheet with it, unanswered: the
        // question then shows over the window.
        connect(dialog, &QDialog::finished, this, [this] {
            dropSheet();
            QTimer::singleShot(0, this, &TrustSheetPresenter::present);
        }, Qt::SingleShotConnection);
    }
    auto respond = [bridge = std::weak_ptr<HostKeyPromptBridge>(bridge_), id = pending->id](bool trust) {
        if (auto alive = bridge.lock()) alive->respond(id, trust);
    };
    sheet_ = new TOFUView(*pending, std::move(respond), theme_, parent);
    sheet_->show();
}

}  // namespace orrindel
