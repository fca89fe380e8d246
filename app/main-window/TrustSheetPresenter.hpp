#pragma once

#include <app/main-window/TOFUView.hpp>

#include <QObject>
#include <QPointer>

#include <memory>

class QWidget;

namespace orrindel {

class HostKeyPromptBridge;
class ThemeManager;

// Shows the trust bridge's pending question as a trust sheet over the
// window, or over the window's topmost modal dialog (the host editor during
// a connection test). A new question gets a new sheet; an answered one's
// sheet goes. A sheet that goes unanswered (its dialog closed, the window
// discarded) leaves its question pending: the window shows it again, or the
// next window does.
class TrustSheetPresenter final : public QObject {
    Q_OBJECT
public:
    TrustSheetPresenter(std::shared_ptr<HostKeyPromptBridge> bridge, ThemeManager& theme, QWidget& window);

    TOFUView* sheet() const { return sheet_; }

private:
    void present();
    void dropSheet();

    const std::shared_ptr<HostKeyPromptBridge> bridge_;
    ThemeManager& theme_;
    QWidget& window_;
    QPointer<TOFUView> sheet_;
};

}  // namespace orrindel
