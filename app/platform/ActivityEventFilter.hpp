#pragma once

#include <QObject>

#include <functional>

namespace orrindel {

// Watches the input delivered to this application's own windows (installed
// on the application object) and reports user activity: a left or right
// mouse press, a mouse move, a key press or a wheel turn. It never consumes
// or alters an event.
class ActivityEventFilter final : public QObject {
    Q_OBJECT
public:
    explicit ActivityEventFilter(std::function<void()> onActivity, QObject* parent = nullptr);

    bool eventFilter(QObject* watched, QEvent* event) override;

private:
    std::function<void()> onActivity_;
};

}  // namespace orrindel
