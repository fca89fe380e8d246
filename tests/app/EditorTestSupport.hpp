#pragma once

#include "AppTestSupport.hpp"
#include "PaneTestSupport.hpp"

#include <app/sftp-tab/EditorTab.hpp>

#include <file-transfer/RemoteSFTPProvider.hpp>

#include <SSHEngine/EventLoopGroup.hpp>
#include <SSHEngine/SSHConnection.hpp>
#include <SSHEngine/SSHSession.hpp>
#include <tests/SSHEngine/support/SSHTestSupport.hpp>
#include <tests/fixtures/ProcessTree.hpp>
#include <tests/fixtures/SshdTest.hpp>
#include <tests/fixtures/TempDir.hpp>

#include <QTest>

#include <gtest/gtest.h>

#include <pwd.h>
#include <signal.h>
#include <unistd.h>

#include <filesystem>
#include <fstream>
#include <iterator>
#include <stdexcept>
#include <memory>
#include <optional>
#include <string>
#include <vector>

namespace orrindel::test {

// Runs a coroutine owned by `owner` to its end and answers what it answered.
template <class T>
auto runOn(QObject& owner, asio::awaitable<T> work, int milliseconds = 20000) {
    using Value = std::conditional_t<std::is_void_v<T>, Nothing, T>;
    auto outcome = std::make_shared<Outcome<Value>>();
    spawnOnGui(&owner, recordOutcome(std::move(work), outcome));
    EXPECT_TRUE(QTest::qWaitFor([&] { return outcome->done; }, milliseconds)) << "the operation did not end";
    return outcome->value.value_or(Value{});
}

// Starts a coroutine owned by `owner`; the test watches its outcome.
template <class T>
auto startOn(QObject& owner, asio::awaitable<T> work) {
    using Value = std::conditional_t<std::is_void_v<T>, Nothing, T>;
    auto outcome = std::make_shared<Outcome<Value>>();
    spawnOnGui(&owner, recordOutcome(std::move(work), outcome));
    return outcome;
}

inline std::string readBytes(const std::filesystem::path& file) {
    std::ifstream in(file, std::ios::binary);
    return {std::istreambuf_iterator<char>(in), std::istreambuf_iterator<char>()};
}

// OpenSSH's sshd with its sftp-server and a folder of the login account,
// reached through SSH connections that a test can end, make again, or hold
// (the newest sftp-server stopped). Make it on the test's thread.
class EditorServer {
public:
    EditorServer() {
        key_ = sshd_.generateClientKey();
        sshd_.authorizeKey(key_);
        const passwd* account = ::getpwnam(fixtures::defaultLoginUser().c_str());
        if (account == nullptr) throw std::runtime_error("no login account");
        uid_ = account->pw_uid;
        gid_ = account->pw_gid;
        std::filesystem::permissions(folder_.path(), std::filesystem::perms(0755));
        if (::chown(folder_.path().c_str(), uid_, gid_) != 0) throw std::runtime_error("chown failed");
    }
    EditorServer(const EditorServer&) = delete;
    EditorServer& operator=(const EditorServer&) = delete;
    ~EditorServer() {
        releaseServer();
        endSessions();
    }

    fixtures::SshdFixture& sshd() { return sshd_; }

    // A provider on a new connection, with the origin every connection of
    // this host has.
    std::shared_ptr<RemoteSFTPProvider> connect() {
        auto connection = testing::openLoggedIn(strand_, sshd_.port(), fixtures::defaultLoginUser(), key_.privateKey);
        connections_.push_back(connection);
        const auto channel = testing::runOn(strand_, SSHSession::openSFTPChannel(connection));
        return std::make_shared<RemoteSFTPProvider>(channel.client, "sshd", "tester@sshd");
    }

    // Closes the connections opened so far, as a closed file-browser tab
    // does; `provider` (one of theirs) has then lost its server.
    void endSessions(const std::shared_ptr<FileProvider>& provider = nullptr) {
        for (auto& connection : connections_) testing::onStrand(strand_, [&] { connection->close(); });
        connections_.clear();
        if (provider) {
            EXPECT_TRUE(QTest::qWaitFor([&] { return !provider->isConnected(); }, 10000));
        }
    }

    // Stops the newest sftp-server, so that nothing it is asked is answered.
    void holdServer() {
        held_ = newestSftpServer();
        ASSERT_NE(held_, 0) << "no sftp-server below sshd";
        ASSERT_EQ(::kill(held_, SIGSTOP), 0);
    }
    void releaseServer() {
        if (held_ != 0) ::kill(held_, SIGCONT);
        held_ = 0;
    }

    // A file of the login account holding `bytes`.
    std::string file(const std::string& name, const std::string& bytes, int mode = 0644) {
        const auto path = folder_.path() / name;
        std::ofstream(path, std::ios::binary) << bytes;
        std::filesystem::permissions(path, std::filesystem::perms(mode));
        EXPECT_EQ(::chown(path.c_str(), uid_, gid_), 0);
        return path.string();
    }
    std::string at(const std::string& name) const { return (folder_.path() / name).string(); }

private:
    pid_t newestSftpServer() {
        pid_t newest = 0;
        std::uint64_t newestStart = 0;
        for (pid_t pid : fixtures::descendantsOf(sshd_.pid())) {
            const auto info = fixtures::processInfo(pid);
            if (!info || info->ended || info->name.find("sftp-server") == std::string::npos) continue;
            if (newest == 0 || info->startTime >= newestStart) {
                newest = pid;
                newestStart = info->startTime;
            }
        }
        return newest;
    }

    fixtures::SshdFixture sshd_;
    EventLoopGroup group_{2};
    SSHStrand strand_ = testing::newStrand(group_);
    fixtures::KeyPair key_;
    std::vector<std::shared_ptr<SSHConnection>> connections_;
    fixtures::TempDir folder_{"orrindel-editor-"};
    uid_t uid_ = 0;
    gid_t gid_ = 0;
    pid_t held_ = 0;
};

// A test with an EditorServer and one provider on it.
class EditorServerFixture : public ::testing::Test {
protected:
    void SetUp() override {
        try {
            peer_ = std::make_unique<EditorServer>();
        } catch (const std::exception& error) {
            FAIL() << error.what();
        }
        server = peer_->connect();
    }
    void TearDown() override {
        server.reset();
        peer_.reset();
    }

    std::shared_ptr<RemoteSFTPProvider> connect() { return peer_->connect(); }
    void endSessions() { peer_->endSessions(server); }
    void holdServer() { peer_->holdServer(); }
    void releaseServer() { peer_->releaseServer(); }
    std::string file(const std::string& name, const std::string& bytes, int mode = 0644) {
        return peer_->file(name, bytes, mode);
    }
    std::string at(const std::string& name) const { return peer_->at(name); }

    std::shared_ptr<RemoteSFTPProvider> server;

private:
    std::unique_ptr<EditorServer> peer_;
};

}  // namespace orrindel::test
