#include <VaultCore/PasswordForms.hpp>

#include <gtest/gtest.h>

#include <string>
#include <vector>

namespace orrindel {
namespace {

std::string textOf(const SecureBytes& bytes) { return std::string(PasswordForms::text(bytes)); }

std::string repeated(const std::string& piece, int times) {
    std::string out;
    for (int i = 0; i < times; ++i) out += piece;
    return out;
}

TEST(PasswordFormsTest, SealsTheNfcFormAndOpensWithItThenWithTheBytesAsTyped) {
    struct Case {
        const char* what;
        std::string typed;
        std::string nfc;
    };
    const std::vector<Case> cases{
        {"ascii", "correct horse", "correct horse"},
        {"empty", "", ""},
        {"precomposed", "caf\xC3\xA9", "caf\xC3\xA9"},
        {"combining accent", "cafe\xCC\x81", "caf\xC3\xA9"},
        {"marks out of canonical order", "a\xCC\x82\xCC\xA3", "\xE1\xBA\xAD"},  // a ̂ ̣ → ậ
        {"singleton", "\xE2\x84\xAB", "\xC3\x85"},                               // Å sign → Å
        {"conjoining jamo", "\xE1\x84\x80\xE1\x85\xA1", "\xEA\xB0\x80"},         // ᄀ ᅡ → 가
        // Excluded from composition, so NFC takes it apart: three times the
        // UTF-16 units it came in, the most NFC ever makes of one unit.
        {"expanding", repeated("\xF0\x9D\x85\xA0", 300), repeated("\xF0\x9D\x85\x98\xF0\x9D\x85\xA5\xF0\x9D\x85\xAE", 300)},
        {"not UTF-8", "pass\xC3(word\xFF", "pass\xC3(word\xFF"},
    };
    for (const auto& c : cases) {
        SCOPED_TRACE(c.what);
        EXPECT_EQ(textOf(PasswordForms::sealing(c.typed)), c.nfc);
        const std::vector<SecureBytes> opening = PasswordForms::opening(c.typed);
        std::vector<std::string> texts;
        for (const auto& form : opening) texts.push_back(textOf(form));
        const std::vector<std::string> expected =
            c.nfc == c.typed ? std::vector<std::string>{c.nfc} : std::vector<std::string>{c.nfc, c.typed};
        EXPECT_EQ(texts, expected);
    }
}

}  // namespace
}  // namespace orrindel
