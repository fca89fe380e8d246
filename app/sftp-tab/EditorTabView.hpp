#pragma once

#include <QPointer>
#include <QString>
#include <QWidget>

#include <array>
#include <functional>
#include <memory>

class QLabel;
class QMessageBox;
class QPushButton;
class QStackedWidget;

namespace orrindel {

class BusySpinner;
class EditorTab;
class PlainTextEditor;
class ThemeManager;

// One toolbar button of the editor as the tab's state makes it now.
struct EditorToolbarButton {
    enum class Kind { edit, save, discard, backToDir, close };

    Kind kind = Kind::close;
    QString label;
    QString symbol;
    // The key, as Qt writes it ("Ctrl+S").
    QString shortcut;
    bool shown = true;
    bool enabled = true;
    // label + " (" + shortcut + ")"
    QString toolTip() const;
};

// The five buttons in toolbar order: Edit (read-only mode), Save and Discard
// (otherwise), Back to dir, Close.
std::array<EditorToolbarButton, 5> editorToolbarButtons(const EditorTab& tab, bool canBackToDir);

// The detail pane of an editor tab: a header with the file's name, its
// source and a "Read-only" or "Unsaved" badge; the text (a spinner while
// the file loads, the failure when it didn't); a toolbar with Edit or Save
// and Discard, Back to dir and Close, each with its key (Ctrl+E, Ctrl+S,
// Ctrl+Alt+Z, Ctrl+B, Ctrl+W) while the view is shown. A disabled button
// takes neither clicks nor its key.
//
// Showing the view starts the tab's load; the load ends unheard when the
// view goes away. Saves and a confirmed Discard run on the tab, not on the
// view, and finish after it has gone. The main window builds a new view
// every time the tab is shown.
class EditorTabView final : public QWidget {
    Q_OBJECT
public:
    struct Callbacks {
        std::function<void()> backToDir;
        std::function<void()> close;
    };

    EditorTabView(std::shared_ptr<EditorTab> tab, bool canBackToDir, Callbacks callbacks, ThemeManager& theme,
                  QWidget* parent = nullptr);
    ~EditorTabView() override;

    static inline const QString discardTitle = QStringLiteral("Discard changes?");
    // "Revert "name" to the saved version?"
    static QString discardMessage(const QString& fileName);

    const std::shared_ptr<EditorTab>& tab() const noexcept { return tab_; }
    // Whether the pane the file was opened from still exists.
    void setCanBackToDir(bool can);
    // Parts, for tests and screenshots.
    PlainTextEditor* textArea() const;
    QPushButton* button(EditorToolbarButton::Kind kind) const;
    QString badgeText() const;
    QLabel* statusLine() const noexcept { return statusLine_; }
    QString errorText() const;
    // Which content shows: 0 spinner, 1 failure, 2 text.
    int contentIndex() const;
    // The discard question while it is open.
    QMessageBox* discardAlert() const;

private:
    struct Parts {
        QPushButton* button = nullptr;
        QLabel* icon = nullptr;
        QLabel* label = nullptr;
        QLabel* shortcut = nullptr;
    };

    void buildHeader(QWidget* header);
    void buildToolbar(QWidget* toolbar);
    void refresh();
    void refreshToolbar();
    void refreshContent();
    void applyTheme();
    void trigger(EditorToolbarButton::Kind kind);
    void askDiscard();
    void keepFocus();

    std::shared_ptr<EditorTab> tab_;
    bool canBackToDir_;
    Callbacks callbacks_;
    ThemeManager& theme_;
    // Alive as long as the view; the load asks it whether it is still wanted.
    std::shared_ptr<int> life_ = std::make_shared<int>(0);

    QLabel* symbol_ = nullptr;
    QLabel* name_ = nullptr;
    QLabel* source_ = nullptr;
    QLabel* badge_ = nullptr;
    QStackedWidget* content_ = nullptr;
    BusySpinner* spinner_ = nullptr;
    QLabel* errorSymbol_ = nullptr;
    QLabel* errorText_ = nullptr;
    QWidget* textPage_ = nullptr;
    QPointer<PlainTextEditor> editor_;
    QLabel* statusLine_ = nullptr;
    QWidget* header_ = nullptr;
    QWidget* toolbar_ = nullptr;
    std::array<Parts, 5> parts_{};
    std::array<EditorToolbarButton, 5> shown_{};
    QPointer<QMessageBox> discardAlert_;
    bool takingEdit_ = false;
};

}  // namespace orrindel
