#pragma once

#include <app/platform/GuiExecutor.hpp>
#include <app/platform/Preferences.hpp>
#include <app/sftp-panes/PaneAttach.hpp>
#include <app/sftp-panes/PaneModel.hpp>

#include <file-transfer/FileEntry.hpp>
#include <file-transfer/FileProvider.hpp>

#include <tests/fixtures/TempDir.hpp>

#include <QLocale>
#include <QTest>

#include <gtest/gtest.h>

#include <memory>
#include <optional>
#include <string>
#include <vector>

namespace orrindel::test {

// A pane over a settings file of its own, so that no test reads or writes
// the user's column widths.
class PaneFixture : public ::testing::Test {
protected:
    std::shared_ptr<PaneModel> makePane(const QString& side = QStringLiteral("left")) {
        return std::make_shared<PaneModel>(side, preferences);
    }

    fixtures::TempDir settingsFolder{"orrindel-pane-"};
    std::shared_ptr<Preferences> preferences =
        std::make_shared<Preferences>(QString::fromStdString((settingsFolder / "Orrindel.conf").string()));
};

// Sorting and collation under one locale while in scope.
class ScopedLocale {
public:
    explicit ScopedLocale(const QLocale& locale) { QLocale::setDefault(locale); }
    ~ScopedLocale() { QLocale::setDefault(saved_); }
    ScopedLocale(const ScopedLocale&) = delete;
    ScopedLocale& operator=(const ScopedLocale&) = delete;

private:
    QLocale saved_ = QLocale();
};

// The answer of an operation running on the GUI thread, once it has ended.
template <class T>
struct Outcome {
    bool done = false;
    std::optional<T> value;
};
struct Nothing {};

template <class T>
asio::awaitable<void> recordOutcome(asio::awaitable<T> work, std::shared_ptr<Outcome<T>> outcome) {
    outcome->value = co_await std::move(work);
    outcome->done = true;
}

inline asio::awaitable<void> recordOutcome(asio::awaitable<void> work, std::shared_ptr<Outcome<Nothing>> outcome) {
    co_await std::move(work);
    outcome->value = Nothing{};
    outcome->done = true;
}

// Starts an operation of `pane` as the pane's callers do; the test runs the
// event loop to see it end.
template <class T>
auto start(PaneModel& pane, asio::awaitable<T> work) {
    using Value = std::conditional_t<std::is_void_v<T>, Nothing, T>;
    auto outcome = std::make_shared<Outcome<Value>>();
    spawnOnGui(&pane, recordOutcome(std::move(work), outcome));
    return outcome;
}

template <class T>
bool finish(const std::shared_ptr<Outcome<T>>& outcome, int milliseconds = 20000) {
    return QTest::qWaitFor([&] { return outcome->done; }, milliseconds);
}

// Runs an operation to its end and answers what it answered.
template <class T>
auto run(PaneModel& pane, asio::awaitable<T> work) {
    auto outcome = start(pane, std::move(work));
    EXPECT_TRUE(finish(outcome)) << "the pane's operation did not end";
    using Value = typename decltype(outcome->value)::value_type;
    return outcome->value.value_or(Value{});
}

// Attaches a provider to a pane as the window does.
inline asio::awaitable<void> attach(std::shared_ptr<PaneModel> pane, std::shared_ptr<FileProvider> provider) {
    return attachProvider(std::move(provider), std::move(pane));
}

inline FileEntry entry(const std::string& folder, const std::string& name, bool isDirectory = false,
                       std::uint64_t size = 0) {
    FileEntry made;
    made.name = name;
    made.path = (folder == "/" ? "" : folder) + "/" + name;
    made.isDirectory = isDirectory;
    made.size = size;
    return made;
}

inline std::vector<std::string> namesOf(const std::vector<FileEntry>& entries) {
    std::vector<std::string> names;
    for (const auto& e : entries) names.push_back(e.name);
    return names;
}

inline std::vector<std::string> pathsOf(const std::vector<PaneModel::Location>& locations) {
    std::vector<std::string> paths;
    for (const auto& location : locations) paths.push_back(location.path);
    return paths;
}

}  // namespace orrindel::test
