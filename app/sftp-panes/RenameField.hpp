#pragma once

#include <QColor>
#include <QLineEdit>

#include <functional>

namespace orrindel {

// The field that edits a file's name in place, over the name cell of its
// row: borderless, no background of its own, one line, scrolling sideways.
// Its colours are taken once, when it is made: the text in textColor, the
// caret in caretColor.
//
// Each time it is shown it takes the keyboard on the next turn of the
// event loop (unless it has it already), with the caret after the last
// character and nothing selected. Escape cancels, and the field itself
// never sees it; Return, Tab, Backtab and the keyboard going elsewhere
// commit. A window losing its activation or a popup opening is no end of
// editing. Every edit reaches onEdited.
class RenameField final : public QLineEdit {
    Q_OBJECT
public:
    struct Callbacks {
        std::function<void(const QString&)> onEdited;
        std::function<void()> onCommit;
        std::function<void()> onCancel;
    };

    RenameField(const QString& text, const QColor& textColor, const QColor& caretColor, QWidget* parent = nullptr);

    void setCallbacks(Callbacks callbacks) { callbacks_ = std::move(callbacks); }
    // Sets the text only when it differs, so that the caret stays put while
    // the user types.
    void showText(const QString& text);
    const QColor& caretColor() const noexcept { return caretColor_; }

protected:
    void keyPressEvent(QKeyEvent* event) override;
    void focusOutEvent(QFocusEvent* event) override;
    void showEvent(QShowEvent* event) override;
    void paintEvent(QPaintEvent* event) override;
    bool event(QEvent* event) override;

private:
    void fire(const std::function<void()>& callback) const;

    Callbacks callbacks_;
    QColor caretColor_;
};

}  // namespace orrindel
