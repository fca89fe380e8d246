#pragma once

#include <app/sftp-panes/PaneAction.hpp>

#include <QPointer>
#include <QString>
#include <QWidget>

#include <array>
#include <memory>

class QLabel;
class QPushButton;

namespace orrindel {

class PaneModel;
class SFTPTab;
class ThemeManager;

// One button of the function row as the panes make it now.
struct FunctionButton {
    QString label;
    QString symbol;
    // The key that does the same in a pane, as Qt writes it ("Ctrl+D").
    QString shortcut;
    bool enabled = false;
    PaneAction action = PaneAction::view;
    // label + " (" + shortcut + ")"
    QString toolTip() const;
};

// What the active and the other pane show, for the row.
struct FunctionRowInput {
    bool activeHasProvider = false;
    bool activeIsRemote = false;
    bool otherHasProvider = false;
    bool otherIsRemote = false;
    // Paths selected in the active pane.
    std::size_t activeSelection = 0;
};

// The seven buttons, left to right: View, Edit, the transfer (Download,
// Upload or Copy), Move, New Folder, Delete, Reset. The transfer, move and
// delete labels take " All" when more than one path is selected.
std::array<FunctionButton, 7> functionButtons(const FunctionRowInput& input);

// The row of seven actions between a file-browser tab's panes and its
// bottom panel. A press posts the action to the tab; the active pane's
// column performs it. The row binds no keys; each button names the key that
// does the same in a pane. Buttons take the keyboard by Tab only, so a click
// leaves it in the pane.
class SFTPFunctionRow final : public QWidget {
    Q_OBJECT
public:
    SFTPFunctionRow(SFTPTab& tab, std::shared_ptr<PaneModel> left, std::shared_ptr<PaneModel> right,
                    ThemeManager& theme, QWidget* parent = nullptr);

    QPushButton* button(int index) const { return buttons_.at(static_cast<std::size_t>(index)).button; }
    // A button's whole texts, as its tooltip names them; a narrow button
    // shows them cut short.
    QString labelText(int index) const;
    QString shortcutText(int index) const;

protected:
    void resizeEvent(QResizeEvent* event) override;

private:
    struct Parts {
        QPushButton* button = nullptr;
        QLabel* icon = nullptr;
        QLabel* label = nullptr;
        QLabel* shortcut = nullptr;
    };

    void refresh();
    // Shrinks the texts of every button by one factor, down to 0.6 of their
    // size, until all of them fit; cuts short what still does not.
    void fitTexts();
    double commonTextScale() const;
    // The width a button leaves for its label and key.
    int textRoom(int index) const;
    FunctionRowInput input() const;

    QPointer<SFTPTab> tab_;
    std::shared_ptr<PaneModel> left_;
    std::shared_ptr<PaneModel> right_;
    ThemeManager& theme_;
    std::array<Parts, 7> buttons_;
    std::array<FunctionButton, 7> shown_;
    QFont labelFont_;
    QFont shortcutFont_;
};

}  // namespace orrindel
