#pragma once

#include <QString>
#include <QWidget>

#include <functional>
#include <string_view>

class QFrame;
class QLineEdit;
class QToolButton;

namespace orrindel {

class ThemeManager;

// The masked password input with an eye button that shows the typed text in
// clear and hides it again. Always starts masked. Return runs onSubmit, when
// one is given. The eye answers the mouse only, so Tab goes from field to
// field; the keyboard reveals through the field's context menu (the Menu key
// or Shift+F10), which offers "Show" or "Hide".
//
// Qt's line edit lets go of what was typed without clearing it: its text's
// buffer when the text grows or is replaced, and its undo records (one per
// typed character) when the history is dropped. The field gives both room
// for a long secret up front, so they keep their buffers while it is typed,
// and overwrites them when it is cleared, given new text or destroyed.
class RevealableSecureField final : public QWidget {
    Q_OBJECT
public:
    RevealableSecureField(const QString& placeholder, ThemeManager& theme, std::function<void()> onSubmit = {},
                          QWidget* parent = nullptr);
    ~RevealableSecureField() override;

    QString text() const;
    void setText(const QString& text);
    // The same from UTF-8 text (a stored secret), through no copy left unwiped.
    void setSecret(std::string_view utf8);
    // Empties the field and overwrites what held the text before.
    void clear();
    bool revealed() const noexcept { return revealed_; }
    void setRevealed(bool revealed);

    QLineEdit* input() const noexcept { return input_; }
    QToolButton* eyeButton() const noexcept { return eye_; }

    // The input's standard menu followed by "Show" or "Hide"; popped up at
    // globalPos and deleted when it closes.
    void popUpContextMenu(const QPoint& globalPos);

signals:
    void textChanged(const QString& text);

protected:
    bool eventFilter(QObject* watched, QEvent* event) override;

private:
    void refreshEye();
    QPoint textCursorPosition() const;
    // Overwrites the text's buffer and the undo records, and leaves the
    // input empty, with the room described above; emits nothing.
    void forget();
    void countEdit(const QString& text);

    ThemeManager& theme_;
    QLineEdit* input_;
    QToolButton* eye_;
    bool revealed_ = false;
    // Undo records written since the input was last emptied, at most.
    qsizetype records_ = 0;
    qsizetype lastLength_ = 0;
};

// The field laid on its rounded background, inset by 10 on every side; the
// outline turns to the danger colour with setFieldOutlineDanger. Its height
// follows the field's (and so its font): it never squeezes the text.
QFrame* framedField(QWidget* field, QWidget* parent = nullptr);
void setFieldOutlineDanger(QFrame* frame, bool danger);

}  // namespace orrindel
