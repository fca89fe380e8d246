#pragma once

#include <vault-records/VaultRecords.hpp>

#include <QDialog>

#include <functional>

class QLineEdit;
class QPushButton;

namespace orrindel {

class RevealableSecureField;
class ThemeManager;

// Asks for a user name and a password for one connection to an SSH host
// without a usable stored login. "Connect" hands both texts over exactly as
// typed and closes the sheet; nothing typed is stored.
class ConnectSheet final : public QDialog {
    Q_OBJECT
public:
    static constexpr int width = 380;
    using OnConnect = std::function<void(const QString& username, const QString& password)>;

    ConnectSheet(const HostRecord& host, OnConnect onConnect, ThemeManager& theme, QWidget* parent = nullptr);

    QLineEdit* usernameField() const noexcept { return username_; }
    RevealableSecureField* passwordField() const noexcept { return password_; }
    QPushButton* connectButton() const noexcept { return connect_; }

private:
    const OnConnect onConnect_;
    QLineEdit* username_;
    RevealableSecureField* password_;
    QPushButton* connect_;
};

}  // namespace orrindel
