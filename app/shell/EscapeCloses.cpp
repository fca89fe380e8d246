#include <app/shell/EscapeCloses.hpp>

#include <QEvent>
#include <QKeyEvent>
#include <QWidget>

namespace orrindel {

namespace {

// Sees the key only once the focused control has passed it on to the window.
class EscapeCloser final : public QObject {
public:
    explicit EscapeCloser(QWidget& window) : QObject(&window), window_(window) {}

protected:
    bool eventFilter(QObject* watched, QEvent* event) override {
        if (watched == &window_ && event->type() == QEvent::KeyPress) {
            const auto* key = static_cast<QKeyEvent*>(event);
            if (key->key() == Qt::Key_Escape && key->modifiers() == Qt::NoModifier) {
                window_.close();
                return true;
            }
        }
        return QObject::eventFilter(watched, event);
    }

private:
    QWidget& window_;
};

}  // namespace

void closeOnEscape(QWidget& window) { window.installEventFilter(new EscapeCloser(window)); }

}  // namespace orrindel
