/*
 * Keeps one message box in step with the model's current alert. Each alertsChanged signal leads to
 * present(), which opens a box, refreshes the open one, or closes it when its alert is gone or of
 * another kind. The user's answer arrives through the box's finished signal in boxFinished(). That
 * method clears box_ and shown_ before it runs the action and calls dismissAlert(), so a signal
 * raised by either finds no box and can open the next.
 */
#include <app/main-window/AlertPresenter.hpp>

#include <app/main-window/MainWindowModel.hpp>
#include <app/platform/PlainText.hpp>
#include <app/ui/AlertBox.hpp>

#include <QAbstractButton>
#include <QMessageBox>
#include <QPushButton>

#include <utility>

namespace orrindel {

namespace {

// Which of the alert's buttons a message-box button is.
constexpr const char* buttonIndexProperty = "alertButtonIndex";

QMessageBox::ButtonRole roleOf(WindowAlert::Button::Role role) {
    switch (role) {
    case WindowAlert::Button::Role::cancel: return QMessageBox::RejectRole;
    case WindowAlert::Button::Role::destructive: return QMessageBox::DestructiveRole;
    case WindowAlert::Button::Role::normal: return QMessageBox::AcceptRole;
    }
    return QMessageBox::AcceptRole;
}

}  // namespace

// The presenter is a child of the host and is destroyed with it. The constructor only connects;
// the first box appears on the first alertsChanged.
AlertPresenter::AlertPresenter(MainWindowModel& model, QWidget& host) : QObject(&host), model_(model), host_(host) {
    connect(&model_, &MainWindowModel::alertsChanged, this, &AlertPresenter::present);
}

QMessageBox* AlertPresenter::box() const { return box_.data(); }

void AlertPresenter::present() {
    std::optional<WindowAlert> alert = model_.currentAlert();
    // shown_ holds a value whenever box_ is set, so it can be dereferenced here. After a change of
    // kind, control goes on below and opens a new box.
    if (box_ && (!alert || alert->kind != shown_->kind)) closeBox();
    if (!alert) return;
    if (box_) {
        // The same alert with new content: show it in place.
        setPlainText(*box_, alert->title, alert->message);
        // The buttons stay as they were built, while their actions are now looked up in the new
        // alert. An update of the same kind therefore has to keep its buttons in the same order.
        shown_ = std::move(alert);
        return;
    }

    QMessageBox* box = newAlertBox(&host_, alert->title, alert->message);
    // Return presses the button the keyboard is on; at first that is the
    // button named the default, else the first plain action, else the
    // cancelling one: never an unnamed destructive one.
    QPushButton* named = nullptr;
    QPushButton* plainAction = nullptr;
    QPushButton* cancelling = nullptr;
    for (std::size_t i = 0; i < alert->buttons.size(); ++i) {
        const WindowAlert::Button& button = alert->buttons[i];
        QPushButton* added = box->addButton(plainActionText(button.text), roleOf(button.role));
        // A click is tied to its action by index, because shown_ may be replaced while the box is
        // open.
        added->setProperty(buttonIndexProperty, static_cast<qulonglong>(i));
        if (button.role == WindowAlert::Button::Role::destructive) {
            added->setProperty("role", QStringLiteral("destructive"));
        }
        if (button.isDefault && !named) named = added;
        if (button.role == WindowAlert::Button::Role::normal && !plainAction) plainAction = added;
        if (button.role == WindowAlert::Button::Role::cancel && !cancelling) cancelling = added;
    }
    // With a destructive Delete and a Cancel, neither marked as default, named and plainAction
    // stay null and Cancel is chosen.
    box->setDefaultButton(named ? named : plainAction ? plainAction : cancelling);
    // Read before open(), which moves the focus into the box. The QPointer turns null if that
    // widget is destroyed in the meantime.
    focusBefore_ = host_.window()->focusWidget();
    box_ = box;
    shown_ = std::move(alert);
    connect(box, &QMessageBox::finished, this, [this, box] { boxFinished(box); });
    box->open();
}

// Takes down a box without running an action or dismissing an alert. The state is cleared and the
// connection cut first, because reject() emits finished, which would otherwise reach
// boxFinished().
void AlertPresenter::closeBox() {
    QMessageBox* box = box_;
    box_ = nullptr;
    shown_.reset();
    disconnect(box, nullptr, this, nullptr);
    box->reject();
    box->deleteLater();
}

void AlertPresenter::boxFinished(QMessageBox* box) {
    if (box != box_) return;
    // Moved into a local because shown_ is reset before the action runs, and the action may lead
    // back into present().
    WindowAlert alert = std::move(*shown_);
    QAbstractButton* clicked = box->clickedButton();
    box_ = nullptr;
    shown_.reset();
    box->deleteLater();
    // Not every window system hands the activation back to the window.
    host_.window()->activateWindow();
    if (focusBefore_ && focusBefore_->isVisible()) focusBefore_->setFocus(Qt::OtherFocusReason);
    // Without a clicked button no action runs, yet the alert is still dismissed below.
    if (clicked) {
        const auto index = clicked->property(buttonIndexProperty).toULongLong();
        if (index < alert.buttons.size() && alert.buttons[index].action) alert.buttons[index].action();
    }
    model_.dismissAlert(alert.kind);
}

}  // namespace orrindel
