#pragma once

#include <QDialog>
#include <QString>

#include <functional>

class QLineEdit;
class QPushButton;

namespace orrindel {

class ThemeManager;

// Asks for one name (a new folder's, a new file's): the title, a field
// starting with the presenter's text, "Cancel" and the action button, which
// is the default and stays disabled while the name is blank. The name is
// trimmed of spaces and tabs at both ends (line breaks stay) and handed to
// onCommit as it is otherwise: the sheet judges no names. A window-modal
// sheet; it closes itself after a commit and on "Cancel" or Escape.
class NameSheet final : public QDialog {
    Q_OBJECT
public:
    using OnCommit = std::function<void(const QString&)>;

    NameSheet(const QString& title, const QString& actionLabel, const QString& text, OnCommit onCommit,
              ThemeManager& theme, QWidget* parent = nullptr);

    QLineEdit* field() const noexcept { return field_; }
    QPushButton* actionButton() const noexcept { return action_; }
    QPushButton* cancelButton() const noexcept { return cancel_; }

    // The one way a name is accepted (Return and the action button): a
    // blank name does nothing; otherwise onCommit, then the sheet closes.
    void commit();

private:
    void refreshAction();

    OnCommit onCommit_;
    QLineEdit* field_;
    QPushButton* cancel_ = nullptr;
    QPushButton* action_ = nullptr;
    bool committed_ = false;
};

}  // namespace orrindel
