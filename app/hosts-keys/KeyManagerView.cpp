#include <app/hosts-keys/KeyManagerView.hpp>

#include <app/hosts-keys/GenerateKeySheet.hpp>
#include <app/hosts-keys/KeyFormSheet.hpp>
#include <app/platform/GuiExecutor.hpp>
#include <app/platform/Icons.hpp>
#include <app/platform/PlainText.hpp>
#include <app/platform/StoreReads.hpp>
#include <app/ui/AlertBox.hpp>
#include <app/ui/BusySpinner.hpp>
#include <app/ui/ThemeManager.hpp>
#include <app/ui/ThemeStyle.hpp>
#include <app/ui/ThemedWidgets.hpp>

#include <SSHEngine/keys/HostKeyFingerprint.hpp>
#include <VaultCore/Base64.hpp>

#include <asio/use_awaitable.hpp>

#include <QApplication>
#include <QContextMenuEvent>
#include <QFile>
#include <QHBoxLayout>
#include <QKeyEvent>
#include <QLabel>
#include <QMenu>
#include <QMessageBox>
#include <QPainter>
#include <QPushButton>
#include <QVBoxLayout>

#include <algorithm>
#include <exception>
#include <set>
#include <utility>

namespace orrindel {

namespace {

constexpr int headerPadding = 16;
constexpr int buttonGap = 8;
constexpr int headerSymbolSize = 14;
constexpr int rowSymbolSize = 16;
constexpr int nameGap = 2;

QString qText(const std::string& text) { return QString::fromStdString(text); }

QString keyTypeText(KeyType type) {
    const std::string_view raw = rawValue(type);
    return QString::fromLatin1(raw.data(), static_cast<qsizetype>(raw.size()));
}

}  // namespace

QString keyFingerprintLine(const std::string& publicLine) {
    std::vector<std::string_view> pieces;
    std::string_view rest = publicLine;
    while (!rest.empty() && pieces.size() < 2) {
        const std::size_t end = rest.find(' ');
        const std::string_view piece = rest.substr(0, end);
        if (!piece.empty()) pieces.push_back(piece);
        rest = end == std::string_view::npos ? std::string_view() : rest.substr(end + 1);
    }
    if (pieces.size() < 2) return QStringLiteral("\u2014");
    const std::optional<Bytes> blob = base64Decode(pieces[1]);
    if (!blob) return QStringLiteral("\u2014");
    return QString::fromStdString(HostKeyFingerprint::sha256(*blob));
}

KeyDeleteImpact keyDeleteImpact(const KeyRecord& key, const std::vector<IdentityRecord>& identities,
                                const std::vector<HostRecord>& hosts) {
    KeyDeleteImpact impact;
    std::set<std::string> users;
    for (const IdentityRecord& identity : identities) {
        if (identity.keyId && *identity.keyId == key.id) {
            impact.identities.push_back(identity);
            users.insert(identity.id);
        }
    }
    for (const HostRecord& host : hosts) {
        if (host.identityId && users.count(*host.identityId) > 0) impact.hosts.push_back(host);
    }
    if (impact.identities.empty()) return impact;

    const qsizetype n = static_cast<qsizetype>(impact.identities.size());
    const qsizetype m = static_cast<qsizetype>(impact.hosts.size());
    QStringList labels;
    for (const IdentityRecord& identity : impact.identities) labels << qText(identity.label);
    QString text = QStringLiteral("\u201C") + qText(key.name) + QStringLiteral("\u201D is used by ") +
                   QString::number(n) + QStringLiteral(" identit") +
                   (n == 1 ? QStringLiteral("y") : QStringLiteral("ies")) + QStringLiteral(" (") +
                   labels.join(QStringLiteral(", ")) + QStringLiteral(")");
    if (m >= 1) {
        text += QStringLiteral(" and ") + QString::number(m) + QStringLiteral(" host") +
                (m == 1 ? QString() : QStringLiteral("s"));
    }
    text += QStringLiteral(
        ". Deleting it breaks key login for them until you pick another key or switch login method.");
    impact.text = std::move(text);
    return impact;
}

QString keyUsageUnknownText(const KeyRecord& key) {
    return QStringLiteral("Couldn't check which logins use \u201C") + qText(key.name) +
           QStringLiteral("\u201D. Deleting it may break key login for them.");
}

KeyRow::KeyRow(KeyRecord key, QString fingerprint, ThemeManager& theme, QWidget* parent)
    : ManagerPaneRow(theme, parent),
      key_(std::move(key)),
      symbol_(new QLabel),
      name_(styledLabel(qText(key_.name), QStringLiteral("primary"), {})),
      fingerprint_(styledLabel(fingerprint, QStringLiteral("muted"), {})),
      badge_(new CapsuleLabel(keyTypeText(key_.type), theme)),
      edit_(new SymbolButton(QStringLiteral("pencil"), QStringLiteral("Edit key"), theme)),
      delete_(new SymbolButton(QStringLiteral("trash"), QStringLiteral("Delete key"), theme)) {
    setFocusPolicy(Qt::StrongFocus);
    setAccessibleName(qText(key_.name));
    fingerprint_->setFont(monospacedCaptionFont());

    content()->addWidget(symbol_, 0, Qt::AlignVCenter);
    auto* texts = new QVBoxLayout;
    texts->setSpacing(nameGap);
    texts->addWidget(name_);
    texts->addWidget(fingerprint_);
    content()->addLayout(texts, 1);
    content()->addWidget(badge_, 0, Qt::AlignVCenter);
    content()->addWidget(edit_, 0, Qt::AlignVCenter);
    content()->addWidget(delete_, 0, Qt::AlignVCenter);

    connect(edit_, &QPushButton::clicked, this, [this] { emit editRequested(key_); });
    connect(delete_, &QPushButton::clicked, this, [this] { emit deleteRequested(key_); });
    const auto paint = [this] {
        symbol_->setPixmap(
            symbolPixmap(QStringLiteral("key.fill"), rowSymbolSize, theme_.palette().teal, devicePixelRatioF()));
    };
    paint();
    connect(&theme_, &ThemeManager::currentChanged, this, paint);
}

void KeyRow::mouseDoubleClickEvent(QMouseEvent* event) {
    event->accept();
    emit editRequested(key_);
}

void KeyRow::contextMenuEvent(QContextMenuEvent* event) {
    event->accept();
    showMenu(event->reason() == QContextMenuEvent::Keyboard ? mapToGlobal(rect().center()) : event->globalPos());
}

void KeyRow::keyPressEvent(QKeyEvent* event) {
    const bool shiftF10 = event->key() == Qt::Key_F10 && event->modifiers() == Qt::ShiftModifier;
    if (shiftF10) {
        showMenu(mapToGlobal(rect().center()));
    } else if (event->key() == Qt::Key_Return || event->key() == Qt::Key_Enter) {
        emit editRequested(key_);
    } else if (event->key() == Qt::Key_Delete) {
        emit deleteRequested(key_);
    } else {
        ManagerPaneRow::keyPressEvent(event);
        return;
    }
    event->accept();
}

void KeyRow::showMenu(const QPoint& globalPosition) {
    QMenu menu(this);
    QAction* editAction = menu.addAction(QStringLiteral("Edit\u2026"));
    QAction* deleteAction = menu.addAction(QStringLiteral("Delete"));
    const QPointer<KeyRow> self(this);
    QAction* chosen = menu.exec(globalPosition);
    if (!self) return;
    if (chosen == editAction) emit editRequested(key_);
    if (chosen == deleteAction) emit deleteRequested(key_);
}

// The pane's store work as named coroutines: their inputs are parameters,
// copied into their frames.
struct KeyManagerTasks {
    static asio::awaitable<void> load(QPointer<KeyManagerView> view, VaultDatabase database) {
        std::optional<std::vector<KeyRecord>> keys = co_await fetchAllRows<KeyRecord>(database);
        if (!view) co_return;
        view->applyKeys(keys ? std::move(*keys) : std::vector<KeyRecord>());
    }

    static asio::awaitable<void> requestDelete(QPointer<KeyManagerView> view, VaultDatabase database,
                                               KeyRecord key) {
        std::optional<std::vector<IdentityRecord>> identities = co_await fetchAllRows<IdentityRecord>(database);
        std::optional<std::vector<HostRecord>> hosts = co_await fetchAllRows<HostRecord>(database);
        if (!view) co_return;
        if (!identities) {
            view->confirmDelete(key, keyUsageUnknownText(key));
            co_return;
        }
        const KeyDeleteImpact impact = keyDeleteImpact(key, *identities, hosts ? *hosts : std::vector<HostRecord>());
        if (impact.identities.empty()) {
            view->deleteKey(key);
        } else {
            // Without the hosts the count would be wrong: say so instead.
            view->confirmDelete(key, hosts ? impact.text : keyUsageUnknownText(key));
        }
    }

    static asio::awaitable<void> remove(QPointer<KeyManagerView> view, VaultDatabase database, std::string id) {
        try {
            co_await database.repository<KeyRecord>().remove(std::move(id), asio::use_awaitable);
        } catch (const std::exception&) {
            // The reload shows the key again if it is still stored.
        }
        if (view) view->load();
    }
};

KeyManagerView::KeyManagerView(VaultDatabase database, std::function<void()> onChange, ThemeManager& theme,
                               KeySheetServices services, QWidget* parent)
    : QWidget(parent),
      database_(std::move(database)),
      onChange_(std::move(onChange)),
      theme_(theme),
      givenServices_(std::move(services)),
      services_(givenServices_.resolved()) {
    auto* column = new QVBoxLayout(this);
    column->setContentsMargins(0, 0, 0, 0);
    column->setSpacing(0);

    auto* header = new QHBoxLayout;
    header->setContentsMargins(headerPadding, headerPadding, headerPadding, headerPadding);
    header->setSpacing(buttonGap);
    header->addStretch(1);
    spinner_ = new BusySpinner;
    spinner_->hide();
    header->addWidget(spinner_);
    generate_ = styledButton(QStringLiteral("Generate\u2026"), QStringLiteral("bordered"));
    chooseFile_ = styledButton(QStringLiteral("Choose File\u2026"), QStringLiteral("bordered"));
    chooseFile_->setToolTip(plainToolTip(QStringLiteral("Pick a private-key file (defaults to ~/.ssh)")));
    newKey_ = styledButton(QStringLiteral("New Key\u2026"), QStringLiteral("prominent"));
    newKey_->setToolTip(
        plainToolTip(QStringLiteral("Create a key by pasting label, private/public key, certificate")));
    for (QPushButton* button : {generate_, chooseFile_, newKey_}) {
        button->setAutoDefault(false);
        header->addWidget(button);
    }
    column->addLayout(header);

    empty_ = new EmptyState(QStringLiteral("key"),
                            QStringLiteral("No keys yet. Import an OpenSSH private key to authenticate with."),
                            theme_);
    column->addWidget(empty_, 1);
    list_ = new ManagerList(theme_);
    list_->hide();
    column->addWidget(list_, 1);

    connect(generate_, &QPushButton::clicked, this, &KeyManagerView::generate);
    connect(chooseFile_, &QPushButton::clicked, this, &KeyManagerView::pickKeyFile);
    connect(newKey_, &QPushButton::clicked, this, &KeyManagerView::newKey);
    paintHeader();
    connect(&theme_, &ThemeManager::currentChanged, this, [this] {
        paintHeader();
        update();
    });
}

void KeyManagerView::paintHeader() {
    const Palette& palette = theme_.palette();
    generate_->setIcon(symbolIcon(QStringLiteral("wand.and.stars"), headerSymbolSize, palette.textPrimary));
    chooseFile_->setIcon(symbolIcon(QStringLiteral("folder"), headerSymbolSize, palette.textPrimary));
    // The style sheet's text colour on the accent.
    const QColor onAccent = palette.accent.lightnessF() > 0.6 ? QColor(0x1A, 0x1C, 0x22) : QColor(Qt::white);
    newKey_->setIcon(symbolIcon(QStringLiteral("plus"), headerSymbolSize, onAccent));
    spinner_->setColor(palette.textMuted);
}

void KeyManagerView::paintEvent(QPaintEvent*) {
    QPainter painter(this);
    painter.fillRect(rect(), theme_.palette().windowBackground);
}

void KeyManagerView::showEvent(QShowEvent* event) {
    QWidget::showEvent(event);
    if (!event->spontaneous()) load();
}

std::vector<KeyRow*> KeyManagerView::rows() const {
    std::vector<KeyRow*> rows;
    for (ManagerPaneRow* row : list_->rows()) rows.push_back(static_cast<KeyRow*>(row));
    return rows;
}

KeyFormSheet* KeyManagerView::keyForm() const { return keyForm_.data(); }
GenerateKeySheet* KeyManagerView::generateSheet() const { return generateSheet_.data(); }
QMessageBox* KeyManagerView::deleteAlert() const { return deleteAlert_.data(); }

void KeyManagerView::load() { spawnOnGui(this, KeyManagerTasks::load(QPointer<KeyManagerView>(this), database_)); }

void KeyManagerView::applyKeys(std::vector<KeyRecord> keys) {
    // A focused row gives its place to the row now at its position.
    // (The window's own focus widget: it may be inactive behind an alert.)
    std::optional<std::size_t> focusedRow;
    const std::vector<KeyRow*> before = rows();
    const QWidget* focus = window()->focusWidget();
    for (std::size_t i = 0; focus != nullptr && i < before.size(); ++i) {
        if (focus == before[i] || before[i]->isAncestorOf(focus)) focusedRow = i;
    }

    keys_ = std::move(keys);
    std::vector<ManagerPaneRow*> made;
    QWidget* previous = newKey_;
    for (const KeyRecord& key : keys_) {
        auto* row = new KeyRow(key, keyFingerprintLine(key.publicLine), theme_);
        connect(row, &KeyRow::editRequested, this, &KeyManagerView::edit);
        connect(row, &KeyRow::deleteRequested, this, &KeyManagerView::requestDelete);
        made.push_back(row);
    }
    empty_->setVisible(keys_.empty());
    list_->setVisible(!keys_.empty());
    list_->setRows(std::move(made));
    // Reading order: the header, then each row with its buttons.
    for (KeyRow* row : rows()) {
        for (QWidget* next : {static_cast<QWidget*>(row), static_cast<QWidget*>(row->editButton()),
                              static_cast<QWidget*>(row->deleteButton())}) {
            setTabOrder(previous, next);
            previous = next;
        }
    }
    if (focusedRow) {
        const std::vector<KeyRow*> now = rows();
        if (now.empty()) {
            newKey_->setFocus(Qt::OtherFocusReason);
        } else {
            now[std::min(*focusedRow, now.size() - 1)]->setFocus(Qt::OtherFocusReason);
        }
    }
    if (onChange_) onChange_();
    emit loaded();
}

void KeyManagerView::newKey() { openKeyForm(std::nullopt, {}, {}); }

void KeyManagerView::edit(const KeyRecord& key) { openKeyForm(key, {}, {}); }

bool KeyManagerView::sheetOpen() const { return keyForm_ || generateSheet_ || deleteAlert_; }

void KeyManagerView::openKeyForm(std::optional<KeyRecord> existing, const QString& name, const QString& pem) {
    if (sheetOpen()) return;
    auto onSaved = [view = QPointer<KeyManagerView>(this)](const KeyRecord&) {
        if (view) view->load();
    };
    auto* sheet =
        new KeyFormSheet(database_, std::move(existing), name, pem, std::move(onSaved), theme_, givenServices_, this);
    sheet->setAttribute(Qt::WA_DeleteOnClose);
    keyForm_ = sheet;
    sheet->open();
}

void KeyManagerView::generate() {
    if (sheetOpen()) return;
    auto onSaved = [view = QPointer<KeyManagerView>(this)](const KeyRecord&) {
        if (view) view->load();
    };
    auto* sheet = new GenerateKeySheet(database_, std::move(onSaved), theme_, this);
    sheet->setAttribute(Qt::WA_DeleteOnClose);
    generateSheet_ = sheet;
    sheet->open();
}

void KeyManagerView::pickKeyFile() {
    if (sheetOpen()) return;
    const std::optional<std::filesystem::path> path =
        services_.picker->choose(this, QStringLiteral("Choose a private-key file"));
    if (!path) return;
    const QString fileName = QFile::decodeName(path->filename().c_str());
    spinner_->show();
    runInBackground(
        *services_.queue, this, [path = *path] { return readKeyFileText(path); },
        [this, fileName](std::optional<QString> text) { finishFileRead(std::move(text), fileName); });
}

void KeyManagerView::finishFileRead(std::optional<QString> text, const QString& fileName) {
    spinner_->hide();
    // Nothing to say about an unreadable file here; a sheet opened
    // meanwhile keeps the screen.
    if (!text || sheetOpen()) return;
    openKeyForm(std::nullopt, fileName, *text);
}

void KeyManagerView::requestDelete(const KeyRecord& key) {
    spawnOnGui(this, KeyManagerTasks::requestDelete(QPointer<KeyManagerView>(this), database_, key));
}

void KeyManagerView::confirmDelete(const KeyRecord& key, const QString& impact) {
    if (deleteAlert_) return;
    deleteImpact_ = impact;
    pendingDelete_ = key;

    QMessageBox* alert = newAlertBox(this, QStringLiteral("Delete this key?"), impact);
    QPushButton* deleteButton = alert->addButton(QStringLiteral("Delete"), QMessageBox::DestructiveRole);
    QPushButton* cancel = alert->addButton(QStringLiteral("Cancel"), QMessageBox::RejectRole);
    // Cancel is the default and holds the focus at first; Return deletes
    // only once the keyboard was moved to Delete.
    alert->setDefaultButton(cancel);
    alert->setEscapeButton(cancel);
    alert->setAttribute(Qt::WA_DeleteOnClose);
    deleteAlert_ = alert;
    const QPointer<QWidget> focusBefore = window()->focusWidget();
    connect(alert, &QMessageBox::finished, this, [this, alert, deleteButton, focusBefore] {
        // The focus goes back to where it was before the question.
        if (focusBefore) focusBefore->setFocus(Qt::OtherFocusReason);
        const bool confirmed = alert->clickedButton() == deleteButton;
        std::optional<KeyRecord> key = std::move(pendingDelete_);
        pendingDelete_.reset();
        if (confirmed && key) deleteKey(*key);
    });
    alert->open();
    cancel->setFocus(Qt::OtherFocusReason);
}

void KeyManagerView::deleteKey(const KeyRecord& key) {
    pendingDelete_.reset();
    spawnOnGui(this, KeyManagerTasks::remove(QPointer<KeyManagerView>(this), database_, key.id));
}

}  // namespace orrindel
