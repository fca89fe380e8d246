#include "ShellTestSupport.hpp"

#include <app/ui/RevealableSecureField.hpp>

#include <tests/fixtures/DumpableMemory.hpp>

#include <QLineEdit>
#include <QTest>

#include <sodium.h>

#include <functional>
#include <memory>
#include <string>

#include <gtest/gtest.h>

namespace orrindel::test {
namespace {

class RevealableSecureFieldTest : public ShellFixture {};

// Random lower-case letters and digits, as typed.
std::string randomSecret(std::size_t length) {
    static constexpr char alphabet[] = "abcdefghijklmnopqrstuvwxyz0123456789";
    std::string secret;
    for (std::size_t i = 0; i < length; ++i) secret += alphabet[randombytes_uniform(sizeof alphabet - 1)];
    return secret;
}

// What was typed into a field is gone from the memory a core would hold once
// the field is emptied, given other text or destroyed: not the text (Qt keeps
// it as UTF-16), not the buffers it outgrew, not the undo records the line
// edit writes one character at a time. The test's own copy of the secret is
// plain UTF-8, a form the field never makes, so only Qt's forms are counted.
TEST_F(RevealableSecureFieldTest, WhatWasTypedLeavesNoCopyBehind) {
#if defined(__SANITIZE_ADDRESS__)
    GTEST_SKIP() << "the sanitizer holds freed blocks back and its shadow memory is no memory a core holds";
#endif
    using Field = std::unique_ptr<RevealableSecureField>;
    struct Case {
        const char* name;
        std::function<void(Field&)> end;
    };
    const Case cases[] = {
        {"cleared", [](Field& field) { field->clear(); }},
        {"given other text", [](Field& field) { field->setText(QStringLiteral("something else")); }},
        {"destroyed", [](Field& field) { field.reset(); }},
    };
    for (const Case& testCase : cases) {
        SCOPED_TRACE(testCase.name);
        const std::string secret = randomSecret(40);
        Field field = std::make_unique<RevealableSecureField>(QStringLiteral("password"), theme);
        for (const char c : secret) QTest::keyClick(field->input(), c);
        ASSERT_EQ(field->text().size(), static_cast<qsizetype>(secret.size()));
        const fixtures::CopyCounts typed = fixtures::copyFormsInDumpableMemory(secret);
        EXPECT_GE(typed.utf16, 1u) << "the field's own text";
        EXPECT_GE(typed.spread, 1u) << "the undo records";

        testCase.end(field);
        const fixtures::CopyCounts left = fixtures::copyFormsInDumpableMemory(secret);
        EXPECT_EQ(left.utf16, 0u);
        EXPECT_EQ(left.spread, 0u);
        if (field) {
            EXPECT_EQ(field->text().isEmpty(), testCase.name == std::string("cleared"));
        }
    }
}

}  // namespace
}  // namespace orrindel::test
