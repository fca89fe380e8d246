#pragma once

#include "MainWindowTestSupport.hpp"

#include <app/exchange/ExchangeServices.hpp>
#include <app/platform/FilePicker.hpp>

#include <tests/vault-format/SamplePayload.hpp>
#include <tests/vault-store/exchange/ExchangeTestSupport.hpp>

#include <vault-format/VaultFormatCodec.hpp>

#include <VaultCore/AtomicFile.hpp>

#include <QTest>

#include <chrono>
#include <deque>
#include <filesystem>
#include <functional>
#include <optional>
#include <vector>

namespace orrindel::test {

// The file dialogs, answered by the test: each call takes the next answer
// (nothing — a cancel — once they run out) and records what it was asked.
class FakeFilePicker final : public FilePicker {
public:
    std::deque<std::optional<std::filesystem::path>> answers;
    std::vector<QString> proposedNames;
    std::vector<QString> suffixes;
    int opens = 0;
    // Runs while the dialog is "open", before it answers.
    std::function<void()> whileOpen;

    std::optional<std::filesystem::path> chooseSaveLocation(QWidget*, const QString& proposedName,
                                                            const PickedFileType& type) override {
        proposedNames.push_back(proposedName);
        return answer(type);
    }
    std::optional<std::filesystem::path> chooseFileToOpen(QWidget*, const PickedFileType& type) override {
        ++opens;
        return answer(type);
    }

private:
    std::optional<std::filesystem::path> answer(const PickedFileType& type) {
        suffixes.push_back(type.suffix);
        if (whileOpen) whileOpen();
        if (answers.empty()) return std::nullopt;
        auto next = answers.front();
        answers.pop_front();
        return next;
    }
};

// 2025-03-07T10:00:00Z
inline std::chrono::system_clock::time_point sheetTime() {
    using namespace std::chrono;
    return sys_days{year{2025} / March / 7} + hours{10};
}

// An open vault, a folder for exchange files and the sheets' services: the
// fake dialogs, a real worker thread or one the test runs by hand, and a
// fixed clock.
class ExchangeSheetFixture : public MainWindowFixture {
protected:
    ExchangeServices services(std::shared_ptr<BackgroundQueue> background) {
        ExchangeServices result;
        result.picker = picker;
        result.background = std::move(background);
        result.now = [this] { return now; };
        return result;
    }
    ExchangeServices threaded() { return services(worker); }
    ExchangeServices manual() { return services(held); }

    // Seals payload into a file as an export would, at the smallest cost;
    // change edits the envelope first.
    std::filesystem::path writeExchangeFile(const std::string& name, const VaultPayload& payload,
                                            std::string_view passphrase,
                                            const std::function<void(VaultEnvelope&)>& change = {}) {
        auto envelope =
            VaultFormatCodec::seal(payload, passphrase, smallMemKiB, "2025-03-07T10:00:00Z", "laptop", "1.0");
        if (change) change(envelope);
        const auto path = files / name;
        writePrivateFileAtomically(path, VaultFormatCodec::encodeEnvelope(envelope));
        return path;
    }

    static bool waitFor(const std::function<bool()>& condition) { return QTest::qWaitFor(condition, 20000); }

    std::shared_ptr<FakeFilePicker> picker = std::make_shared<FakeFilePicker>();
    std::shared_ptr<ThreadBackgroundQueue> worker = std::make_shared<ThreadBackgroundQueue>();
    std::shared_ptr<ManualBackgroundQueue> held = std::make_shared<ManualBackgroundQueue>();
    std::chrono::system_clock::time_point now = sheetTime();
    fixtures::TempDir files{"orrindel-exchange-"};
};

}  // namespace orrindel::test
