#pragma once

#include <app/sftp-panes/PaneConnect.hpp>
#include <app/sftp-panes/SFTPTab.hpp>

#include <vault-records/VaultRecords.hpp>

#include <asio/awaitable.hpp>

#include <QPointer>
#include <QWidget>

#include <cstdint>
#include <functional>
#include <memory>
#include <optional>
#include <vector>

class QKeyEvent;
class QLabel;
class QPushButton;
class QScrollArea;
class QStackedLayout;

namespace orrindel {

class BusySpinner;
class KeyCapture;
class LocalFolderAccess;
class PaneModel;
class ThemeManager;

// A tile of the chooser: a symbol, a title and a subtitle on a rounded card.
class ChooserTile final : public QWidget {
    Q_OBJECT
public:
    ChooserTile(QString symbol, QString title, ThemeManager& theme, QWidget* parent = nullptr);
    void setSubtitle(const QString& subtitle);
    const QString& title() const noexcept { return title_; }
    const QString& subtitle() const noexcept { return subtitle_; }
    void setTileEnabled(bool enabled);
    bool tileEnabled() const noexcept { return enabled_; }
    // The white outline of the keyboard's choice.
    void setSelected(bool selected);
    bool selected() const noexcept { return selected_; }
    bool hovered() const noexcept { return hovered_; }
    void setOnClick(std::function<void()> onClick) { onClick_ = std::move(onClick); }
    void setOnHover(std::function<void(bool)> onHover) { onHover_ = std::move(onHover); }

protected:
    void paintEvent(QPaintEvent* event) override;
    void enterEvent(QEnterEvent* event) override;
    void leaveEvent(QEvent* event) override;
    void mouseReleaseEvent(QMouseEvent* event) override;

private:
    ThemeManager& theme_;
    QString symbol_;
    QString title_;
    QString subtitle_;
    bool enabled_ = true;
    bool selected_ = false;
    bool hovered_ = false;
    std::function<void()> onClick_;
    std::function<void(bool)> onHover_;
};

// One stored host in the chooser's list: its label over its address.
class ChooserHostRow final : public QWidget {
    Q_OBJECT
public:
    ChooserHostRow(QString label, QString address, ThemeManager& theme, QWidget* parent = nullptr);
    void setLook(bool filled, bool outlined);
    bool filled() const noexcept { return filled_; }
    bool outlined() const noexcept { return outlined_; }
    const QString& label() const noexcept { return label_; }
    void setOnClick(std::function<void()> onClick) { onClick_ = std::move(onClick); }

protected:
    void paintEvent(QPaintEvent* event) override;
    void mouseReleaseEvent(QMouseEvent* event) override;

private:
    ThemeManager& theme_;
    QString label_;
    QString address_;
    bool filled_ = false;
    bool outlined_ = false;
    std::function<void()> onClick_;
};

// The overlay a pane column lays over its list while the pane has no file
// system, connects or failed to: the chooser (the "Local Folder" and
// "Remote" tiles, the stored SSH hosts, "Choose a different local folder…"),
// the connecting card, or the failure card with its way back. It follows
// the pane model; its own state is the keyboard's choice, the host list and
// the guard of a local open.
//
// The keyboard: while the column is the keyboard target, the shown page
// takes the keys through a KeyCapture (the chooser's key table; on the
// cards Tab switches sides and the failure card's Return goes back to the
// chooser). A page change in the active column renews the tab's focus
// request, so the keyboard moves with it.
class ConnectionChooser final : public QWidget {
    Q_OBJECT
public:
    using Connect = std::function<asio::awaitable<PaneConnectAnswer>(HostRecord)>;
    enum class Page { none, chooser, connecting, failed };

    struct Inputs {
        std::shared_ptr<PaneModel> model;
        SFTPTab::Side side = SFTPTab::Side::left;
        std::vector<HostRecord> sshHosts;
        Connect connect;
        std::function<bool()> sandboxed;
        std::shared_ptr<LocalFolderAccess> folderAccess;
        // Whether the column is the keyboard target, and its activation.
        std::function<bool()> isActive;
        std::function<void()> activatePane;
    };

    ConnectionChooser(Inputs inputs, SFTPTab& tab, ThemeManager& theme, QWidget* parent = nullptr);
    ~ConnectionChooser() override;

    // What shows, in this order: connecting, failed, nothing (a file
    // system), the chooser.
    Page page() const;

    int chooserSel() const noexcept { return chooserSel_; }
    bool inHostList() const noexcept { return inHostList_; }
    int hostSel() const noexcept { return hostSel_; }
    // The keyboard's choice is "Choose a different local folder…" (Down
    // from the tiles while it shows; Up or Left/Right go back).
    bool linkSel() const noexcept { return linkSel_; }
    bool openingLocal() const noexcept { return openingLocal_; }

    // Opens the home folder; sandboxed, the remembered grant (unless
    // forcePick) or a folder the picker grants. One at a time.
    void openLocal(bool forcePick);
    // Starts connecting the pane to `host`; returns at once.
    void connectHost(const HostRecord& host);
    // The chooser's key table on a Qt key; modifiers are not looked at.
    // True when the key is one of the table's.
    bool handleChooserKey(int key);

    // Re-reads the model, the column and the theme.
    void refresh();
    // Lies over `area` (a widget beside it in the same parent, or inside
    // that), following its geometry.
    void cover(QWidget* area);

    // Parts, for the column and for tests.
    ChooserTile* localTile() const noexcept { return localTile_; }
    ChooserTile* remoteTile() const noexcept { return remoteTile_; }
    ChooserHostRow* hostRow(int index) const;
    QScrollArea* hostList() const noexcept { return hostScroll_; }
    QPushButton* differentFolderButton() const noexcept { return differentFolder_; }
    QLabel* connectingText() const noexcept { return connectingText_; }
    QLabel* failureText() const noexcept { return failureText_; }
    QPushButton* chooseConnectionButton() const noexcept { return chooseConnection_; }
    // The widget that takes the keys on the shown page.
    QWidget* keyTarget() const;

protected:
    void paintEvent(QPaintEvent* event) override;
    bool eventFilter(QObject* watched, QEvent* event) override;

private:
    void followArea();
    bool handleCardKey(const QKeyEvent& key);
    void showPage(Page page);
    void updateLook();
    void updateCaptures();
    bool linkShown() const;
    void finishLocalOpen();
    void attachLocal(const QString& root, bool confined);
    static asio::awaitable<void> attachLocalTask(QPointer<ConnectionChooser> self, std::shared_ptr<PaneModel> model,
                                                 QString root, bool confined);

    Inputs in_;
    QPointer<SFTPTab> tab_;
    ThemeManager& theme_;
    int chooserSel_ = 0;
    bool inHostList_ = false;
    int hostSel_ = 0;
    bool linkSel_ = false;
    bool openingLocal_ = false;
    Page shown_ = Page::none;
    QPointer<QWidget> area_;

    QStackedLayout* pages_;
    QWidget* chooserPage_;
    ChooserTile* localTile_;
    ChooserTile* remoteTile_;
    QScrollArea* hostScroll_;
    std::vector<ChooserHostRow*> rows_;
    QPushButton* differentFolder_;
    QWidget* connectingCard_;
    QLabel* connectingText_;
    BusySpinner* spinner_;
    QWidget* failureCard_;
    QLabel* failureIcon_;
    QLabel* failureText_;
    QPushButton* chooseConnection_;
    KeyCapture* chooserKeys_;
    KeyCapture* connectingKeys_;
    KeyCapture* failureKeys_;
};

}  // namespace orrindel
