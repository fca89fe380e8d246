#pragma once

#include <QObject>
#include <QString>

#include <chrono>
#include <filesystem>

class QLocalServer;
class QLocalSocket;

namespace orrindel {

// One running process per vault. The first start on a support folder holds
// an exclusive lock on "instance.lock" in it — an flock the kernel drops when
// the process ends, however it ends, so a lock left by a crash never blocks
// a start — and answers on a local socket named after a hash of the folder's
// path, kept in a folder only this user can enter: the user's runtime folder
// ($XDG_RUNTIME_DIR) when it is private, else the support folder. A later
// start on the same folder finds the lock held, asks the holder to bring its
// window forward and ends; starts on other folders (other homes) never meet.
// Both ends accept only a peer of the same user.
class SingleInstance final : public QObject {
    Q_OBJECT
public:
    enum class Role {
        primary,         // this process holds the vault
        handedOver,      // the holder brings its window forward; end now
        handOverFailed,  // another process holds the vault but did not answer
    };

    static constexpr const char* lockFileName = "instance.lock";

    // The lock's folder; created (0700) by start when missing.
    explicit SingleInstance(std::filesystem::path supportDirectory, QObject* parent = nullptr);
    ~SingleInstance() override;

    // Takes the lock, or hands over to its holder, waiting up to patience for
    // an answer (the holder may still be starting). Call once, before the
    // vault is touched.
    Role start(std::chrono::milliseconds patience = std::chrono::seconds(10));

    // Why start answered handOverFailed, or why a primary cannot answer
    // later starts; for a log.
    const QString& failure() const noexcept { return failure_; }

    // The local socket's path for a support folder; empty when neither the
    // runtime folder nor the support folder is private to this user.
    static QString serverName(const std::filesystem::path& supportDirectory);

signals:
    // Another start on this vault asked for the window.
    void activationRequested();

private:
    bool tryLock();
    bool listen();
    Role handOver(std::chrono::milliseconds patience);
    void answer(QLocalSocket* socket);

    std::filesystem::path directory_;
    int lockFd_ = -1;
    QLocalServer* server_ = nullptr;
    QString failure_;
};

}  // namespace orrindel
