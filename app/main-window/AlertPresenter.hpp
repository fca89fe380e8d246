#pragma once

#include <app/main-window/WindowAlert.hpp>

#include <QObject>
#include <QPointer>

#include <optional>

class QMessageBox;
class QWidget;

namespace orrindel {

class MainWindowModel;

// Shows the main window's alerts one at a time, as window-modal message
// boxes over `host`, in the model's order: the first waiting alert is shown;
// when it closes, the keyboard focus goes back to the window and the control
// that had it, its button's action runs, the model clears what raised it,
// and the next waiting one follows. Titles and messages are plain text. A
// change of theme leaves the focus on the button that had it.
class AlertPresenter final : public QObject {
    Q_OBJECT
public:
    AlertPresenter(MainWindowModel& model, QWidget& host);

    // The alert on screen, if any.
    QMessageBox* box() const;

private:
    void present();
    void closeBox();
    void boxFinished(QMessageBox* box);

    MainWindowModel& model_;
    QWidget& host_;
    QPointer<QMessageBox> box_;
    std::optional<WindowAlert> shown_;
    QPointer<QWidget> focusBefore_;
};

}  // namespace orrindel
