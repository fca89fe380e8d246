#pragma once

#include <QString>
#include <QWidget>

#include <functional>

class QFrame;
class QLineEdit;
class QToolButton;

namespace orrindel {

class ThemeManager;

// The masked password input with an eye button that shows the typed text in
// clear and hides it again. Always starts masked. Return runs onSubmit, when
// one is given.
class RevealableSecureField final : public QWidget {
    Q_OBJECT
public:
    RevealableSecureField(const QString& placeholder, ThemeManager& theme, std::function<void()> onSubmit = {},
                          QWidget* parent = nullptr);

    QString text() const;
    void setText(const QString& text);
    bool revealed() const noexcept { return revealed_; }
    void setRevealed(bool revealed);

    QLineEdit* input() const noexcept { return input_; }
    QToolButton* eyeButton() const noexcept { return eye_; }

signals:
    void textChanged(const QString& text);

private:
    void refreshEye();

    ThemeManager& theme_;
    QLineEdit* input_;
    QToolButton* eye_;
    bool revealed_ = false;
};

// The field laid on its rounded background, inset by 10 on every side; the
// outline turns to the danger colour with setFieldOutlineDanger.
QFrame* framedField(QWidget* field, QWidget* parent = nullptr);
void setFieldOutlineDanger(QFrame* frame, bool danger);

}  // namespace orrindel
