#pragma once

#include <app/sftp-tab/ConflictPromptView.hpp>
#include <app/sftp-tab/PaneColumn.hpp>

#include <QPointer>
#include <QUuid>
#include <QWidget>

#include <memory>
#include <optional>
#include <vector>

class QPushButton;
class QStackedWidget;
class QToolButton;

namespace orrindel {

class ConflictPromptView;
class ConsoleSection;
class LocalFolderAccess;
class SegmentedControl;
class SFTPFunctionRow;
class SFTPTab;
class ThemeManager;
class TransferQueueSection;

// The content of a file-browser tab: the two pane columns side by side, the
// function row, and a bottom panel showing the tab's transfer queue or its
// console, collapsible to its header. It asks the tab's file-exists
// questions in a window-modal prompt, one per question (also one pending
// when the view is built), and one event-loop turn after a question is
// answered gives the keyboard back to the side that was active when it was
// asked. A view belongs to one showing of its tab: built afresh each time,
// on "Transfers", expanded.
class SFTPTabView final : public QWidget {
    Q_OBJECT
public:
    enum class BottomTab { transfers, console };
    static constexpr int sectionHeight = 150;

    SFTPTabView(SFTPTab& tab, std::vector<HostRecord> sshHosts, SFTPTabCallbacks callbacks,
                std::shared_ptr<LocalFolderAccess> folderAccess, ThemeManager& theme, QWidget* parent = nullptr);
    ~SFTPTabView() override;

    SFTPTab* tab() const noexcept { return tab_; }
    BottomTab bottomTab() const noexcept { return bottomTab_; }
    void setBottomTab(BottomTab page);
    bool bottomCollapsed() const noexcept { return bottomCollapsed_; }
    void toggleCollapsed();

    PaneColumn* column(SFTPTab::Side side) const { return side == SFTPTab::Side::left ? left_ : right_; }
    SFTPFunctionRow* functionRow() const noexcept { return functionRow_; }
    SegmentedControl* pagePicker() const noexcept { return picker_; }
    QPushButton* clearButton() const noexcept { return clear_; }
    QToolButton* collapseButton() const noexcept { return collapse_; }
    TransferQueueSection* queueSection() const noexcept { return queue_; }
    ConsoleSection* consoleSection() const noexcept { return console_; }
    QWidget* bottomPage() const;
    // The prompt of the question on show, if any.
    ConflictPromptView* conflictPrompt() const noexcept { return prompt_; }

protected:
    void showEvent(QShowEvent* event) override;

private:
    void refreshBottom();
    void refreshLook();
    void followConflict();

    QPointer<SFTPTab> tab_;
    ThemeManager& theme_;
    BottomTab bottomTab_ = BottomTab::transfers;
    bool bottomCollapsed_ = false;
    PaneColumn* left_;
    PaneColumn* right_;
    SFTPFunctionRow* functionRow_;
    QWidget* header_;
    SegmentedControl* picker_;
    QPushButton* clear_;
    QToolButton* collapse_;
    QWidget* pageDivider_;
    QStackedWidget* pages_;
    TransferQueueSection* queue_;
    ConsoleSection* console_;
    QPointer<ConflictPromptView> prompt_;
    std::optional<QUuid> promptFor_;
    bool hadQuestion_ = false;
};

}  // namespace orrindel
