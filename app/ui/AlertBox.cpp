#include <app/ui/AlertBox.hpp>

#include <app/platform/PlainText.hpp>

#include <QDialogButtonBox>
#include <QEvent>
#include <QKeyEvent>
#include <QLabel>
#include <QMessageBox>
#include <QPointer>
#include <QPushButton>

#include <utility>

namespace orrindel {

namespace {

// Wide enough that a message of a line or two does not wrap after every
// few words (a message box sizes itself by its short title).
constexpr int messageMinimumWidth = 320;

// Watches a box's button row: at the first change of style it notes the
// focused widget and gives it the focus back once the changes (a new theme
// sends several) are done.
class FocusAcrossRestyle final : public QObject {
public:
    explicit FocusAcrossRestyle(QMessageBox& box) : QObject(&box), box_(box) {}

protected:
    bool eventFilter(QObject* watched, QEvent* event) override {
        if (event->type() == QEvent::StyleChange && !focused_) {
            QWidget* focused = box_.focusWidget();
            if (focused && focused != &box_) {
                focused_ = focused;
                QMetaObject::invokeMethod(
                    this,
                    [this] {
                        QPointer<QWidget> focused = std::exchange(focused_, nullptr);
                        if (focused && focused->isVisible()) focused->setFocus(Qt::OtherFocusReason);
                    },
                    Qt::QueuedConnection);
            }
        }
        return QObject::eventFilter(watched, event);
    }

private:
    QMessageBox& box_;
    QPointer<QWidget> focused_;
};

// Return on a button the user moved to presses that button, as Space does;
// elsewhere it reaches the box, which presses its default button. A button
// that is not auto-default passes Return on to the box: it is taken here.
class ReturnPressesFocusedButton final : public QObject {
public:
    explicit ReturnPressesFocusedButton(QMessageBox& box) : QObject(&box), box_(box) {}

protected:
    bool eventFilter(QObject* watched, QEvent* event) override {
        if (event->type() == QEvent::KeyPress && isPlainReturn(*static_cast<QKeyEvent*>(event))) {
            auto* button = qobject_cast<QPushButton*>(box_.focusWidget());
            if (button && box_.isAncestorOf(button) && button->isEnabled() && button->isVisible()) {
                button->click();
                return true;
            }
        }
        return QObject::eventFilter(watched, event);
    }

private:
    static bool isPlainReturn(const QKeyEvent& event) {
        const bool returnKey = event.key() == Qt::Key_Return || event.key() == Qt::Key_Enter;
        return returnKey && (event.modifiers() & ~Qt::KeypadModifier) == Qt::NoModifier;
    }

    QMessageBox& box_;
};

}  // namespace

QMessageBox* newAlertBox(QWidget* parent, const QString& title, const QString& message) {
    auto* box = new QMessageBox(parent);
    box->setWindowModality(Qt::WindowModal);
    box->setWindowTitle(title);
    setPlainText(*box, title, message);
    if (auto* titleLabel = box->findChild<QLabel*>(QStringLiteral("qt_msgbox_label"))) {
        QFont font = titleLabel->font();
        font.setWeight(QFont::DemiBold);
        titleLabel->setFont(font);
    }
    if (auto* messageLabel = box->findChild<QLabel*>(QStringLiteral("qt_msgbox_informativelabel"))) {
        messageLabel->setMinimumWidth(messageMinimumWidth);
    }
    if (auto* buttons = box->findChild<QDialogButtonBox*>()) buttons->installEventFilter(new FocusAcrossRestyle(*box));
    box->installEventFilter(new ReturnPressesFocusedButton(*box));
    return box;
}

DestructiveQuestion newDestructiveQuestion(QWidget* parent, const QString& title, const QString& message,
                                           const QString& action) {
    DestructiveQuestion question;
    question.box = newAlertBox(parent, title, message);
    question.action = question.box->addButton(action, QMessageBox::DestructiveRole);
    question.action->setProperty("role", QStringLiteral("destructive"));
    question.cancel = question.box->addButton(QStringLiteral("Cancel"), QMessageBox::RejectRole);
    question.box->setDefaultButton(question.cancel);
    question.box->setEscapeButton(question.cancel);
    return question;
}

}  // namespace orrindel
