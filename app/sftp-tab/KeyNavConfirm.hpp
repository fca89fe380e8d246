#pragma once

#include <QPointer>
#include <QString>
#include <QUuid>
#include <QWidget>

#include <cstdint>
#include <functional>
#include <optional>
#include <vector>

class QKeyEvent;
class QLabel;
class QPushButton;

namespace orrindel {

class KeyCapture;
class ThemeManager;

// The small question of a pane column, drawn over the column it belongs to
// and dimming it: a title, an optional message and a row of choices, one of
// them selected. Left and Right move the selection (no wrap), Return, Space
// and keypad Enter run it, Escape runs the first cancel choice and
// Ctrl+Backspace (command-Delete) the first destructive one. A click on a
// choice runs it at once; a click on the dimmed backdrop runs the cancel
// choice. The dialog never closes itself: a choice's action clears the
// caller's state, which removes it.
//
// The keyboard reaches it through a KeyCapture (active, bump 1) on a small
// widget behind the card, which takes the focus when the dialog is shown.
// Keys it does not take (Tab, Up, Down, Backspace without Ctrl) go on to
// the dialog itself, which keeps the focus inside.
class KeyNavConfirm final : public QWidget {
    Q_OBJECT
public:
    struct Choice {
        enum class Kind { normal, destructive, cancel };

        QUuid id = QUuid::createUuid();
        QString title;
        Kind kind = Kind::normal;
        std::function<void()> action;
    };

    // What a key does to a dialog whose choices are `choices` and whose
    // selection is `sel`; none when the key is not the dialog's.
    struct KeyEffect {
        enum class Kind { run, select };
        Kind kind = Kind::run;
        // run: the choice to run, none when there is none to run (the key
        // is still taken); select: the new selection.
        std::optional<std::int64_t> index;
        friend bool operator==(const KeyEffect&, const KeyEffect&) = default;
    };
    static std::optional<KeyEffect> decideKey(int key, Qt::KeyboardModifiers modifiers,
                                              const std::vector<Choice>& choices, std::int64_t sel);

    // Covers `parent` and follows its size. At least one choice, and
    // defaultIndex within them.
    KeyNavConfirm(QString title, std::optional<QString> message, std::vector<Choice> choices,
                  std::int64_t defaultIndex, ThemeManager& theme, QWidget* parent);
    ~KeyNavConfirm() override;

    const QString& title() const noexcept { return title_; }
    const std::optional<QString>& message() const noexcept { return message_; }
    const std::vector<Choice>& choices() const noexcept { return choices_; }
    std::int64_t selection() const noexcept { return sel_; }

    // Parts, for tests.
    QWidget* card() const noexcept { return card_; }
    QLabel* titleLabel() const noexcept { return titleLabel_; }
    QLabel* messageLabel() const noexcept { return messageLabel_; }
    QPushButton* button(int index) const { return buttons_.at(static_cast<std::size_t>(index)); }
    QWidget* keyTarget() const noexcept { return keyTarget_; }

    // The dialog's key handling; true when it took the key.
    bool handleKey(const QKeyEvent& event);

protected:
    bool eventFilter(QObject* watched, QEvent* event) override;
    void paintEvent(QPaintEvent* event) override;
    void mousePressEvent(QMouseEvent* event) override;
    void mouseReleaseEvent(QMouseEvent* event) override;
    void keyPressEvent(QKeyEvent* event) override;
    bool focusNextPrevChild(bool next) override;

private:
    void run(std::optional<std::int64_t> index);
    void applyLook();
    void followParent();

    QString title_;
    std::optional<QString> message_;
    std::vector<Choice> choices_;
    std::int64_t sel_;
    ThemeManager& theme_;
    QWidget* card_ = nullptr;
    QLabel* titleLabel_ = nullptr;
    QLabel* messageLabel_ = nullptr;
    std::vector<QPushButton*> buttons_;
    QWidget* keyTarget_ = nullptr;
    KeyCapture* capture_ = nullptr;
    bool backdropPressed_ = false;
};

}  // namespace orrindel
