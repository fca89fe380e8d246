/*
 * Pins the text form of the model enumerations, which must agree across the raw value functions
 * and the JSON conversions. One template walks a table of expected pairs for each enumeration and
 * checks both directions, and a second test feeds in near misses that have to be refused. Refusal
 * takes two forms: fromRawValue returns nullopt, while decodeRawValue and the JSON conversion
 * throw DecodingError.
 */
#include <VaultCore/ModelEnumerations.hpp>

#include <gtest/gtest.h>
#include <nlohmann/json.hpp>

#include <string>
#include <utility>
#include <vector>

namespace orrindel {
namespace {

// The table must list the cases in the order allCases returns them, since the two are compared
// position by position. For ConnType that means ssh, telnet, localshell; swapping two rows fails
// even if their texts are right.
template <class E>
void expectRawTexts(const std::vector<std::pair<E, std::string>>& expected) {
    const auto cases = allCases<E>();
    // Fatal, because the loop indexes cases with positions taken from expected. It also catches a
    // case that allCases lists but the table lacks. The return leaves this helper only, so the
    // caller goes on to the next enumeration.
    ASSERT_EQ(cases.size(), expected.size());
    for (std::size_t i = 0; i < expected.size(); ++i) {
        const auto& [value, text] = expected[i];
        EXPECT_EQ(cases[i], value) << "declaration order at " << i;
        EXPECT_EQ(rawValue(value), text);
        EXPECT_EQ(fromRawValue<E>(text), value);
        EXPECT_EQ(decodeRawValue<E>(text), value);
        EXPECT_EQ(nlohmann::json(value), nlohmann::json(text));
        EXPECT_EQ(nlohmann::json(text).template get<E>(), value);
    }
}

TEST(ModelEnumerationsTest, EveryCaseHasItsRawText) {
    expectRawTexts<VaultColor>({{VaultColor::purple, "purple"},
                                {VaultColor::teal, "teal"},
                                {VaultColor::coral, "coral"},
                                {VaultColor::pink, "pink"},
                                {VaultColor::blue, "blue"},
                                {VaultColor::green, "green"},
                                {VaultColor::amber, "amber"},
                                {VaultColor::gray, "gray"}});
    expectRawTexts<AuthMethod>(
        {{AuthMethod::password, "password"}, {AuthMethod::key, "key"}, {AuthMethod::prompt, "prompt"}});
    expectRawTexts<KeyType>({{KeyType::ed25519, "ed25519"},
                             {KeyType::ecdsaP256, "ecdsa-p256"},
                             {KeyType::ecdsaP384, "ecdsa-p384"},
                             {KeyType::ecdsaP521, "ecdsa-p521"},
                             {KeyType::rsa4096, "rsa-4096"}});
    expectRawTexts<PassphrasePolicy>({{PassphrasePolicy::stored, "stored"},
                                      {PassphrasePolicy::prompt, "prompt"},
                                      {PassphrasePolicy::none, "none"}});
    expectRawTexts<ConnType>({{ConnType::ssh, "ssh"}, {ConnType::telnet, "telnet"}, {ConnType::localshell, "localshell"}});
    expectRawTexts<ForwardingType>(
        {{ForwardingType::local, "local"}, {ForwardingType::remote, "remote"}, {ForwardingType::dynamic, "dynamic"}});
}

TEST(ModelEnumerationsTest, UnknownTextsAreRefused) {
    // Matching is exact: case, a trailing space, an empty text and a different spelling of
    // localshell each make the text unknown.
    for (const char* text : {"SSH", "Ssh", "ssh ", "", "local_shell", "localShell"}) {
        EXPECT_EQ(fromRawValue<ConnType>(text), std::nullopt) << text;
        EXPECT_THROW(decodeRawValue<ConnType>(text), DecodingError) << text;
        EXPECT_THROW(nlohmann::json(text).get<ConnType>(), DecodingError) << text;
    }
    for (const char* text : {"ecdsa_p256", "Ed25519", "rsa", "ecdsaP256"}) {
        EXPECT_EQ(fromRawValue<KeyType>(text), std::nullopt) << text;
    }
    EXPECT_EQ(fromRawValue<VaultColor>("Purple"), std::nullopt);
    EXPECT_EQ(fromRawValue<PassphrasePolicy>("None"), std::nullopt);
    // A JSON value that is not a string must fail with the same DecodingError as an unknown text,
    // so callers have one type to catch.
    EXPECT_THROW(nlohmann::json(1).get<AuthMethod>(), DecodingError);
    EXPECT_THROW(nlohmann::json(nullptr).get<ForwardingType>(), DecodingError);
}

}  // namespace
}  // namespace orrindel
