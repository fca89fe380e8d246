#pragma once

#include "ShellTestSupport.hpp"

#include <app/platform/FileRevealer.hpp>
#include <app/ui/RevealableSecureField.hpp>

#include <QLineEdit>

#include <filesystem>
#include <vector>

namespace orrindel::test {

class RecordingFileRevealer final : public FileRevealer {
public:
    std::vector<std::filesystem::path> revealed;
    void reveal(const std::filesystem::path& item) override { revealed.push_back(item); }
};

// Types text into a field as the user would, so its change signals fire.
inline void typeInto(RevealableSecureField* field, const QString& text) {
    field->input()->setText(text);
}

// The shell fixture with an open vault made with `password`, and a keyslot
// write that the test can make fail.
class VaultFixture : public ShellFixture {
protected:
    static inline const QString password = QStringLiteral("old-password");

    void makeUnlockedVault() {
        AppModel::Services withSeams = services();
        withSeams.accountEnvironment = account;
        app = std::make_unique<AppModel>(support, withSeams);
        ASSERT_TRUE(app->createVault(password, false));
        queue->runAll();
        ASSERT_EQ(app->phase().kind(), AppModel::Phase::Kind::unlocked);
    }

    std::shared_ptr<VaultAccount::detail::Environment> account =
        std::make_shared<VaultAccount::detail::Environment>();
};

}  // namespace orrindel::test
