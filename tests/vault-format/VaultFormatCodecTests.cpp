#include <vault-format/JsonWriteError.hpp>
#include <vault-format/VaultFormat.hpp>
#include <vault-format/VaultFormatCodec.hpp>

#include "SamplePayload.hpp"

#include <VaultCore/Base64.hpp>
#include <VaultCore/Crypto.hpp>
#include <VaultCore/Kdf.hpp>

#include <gtest/gtest.h>
#include <nlohmann/json.hpp>
#include <sodium.h>

#include <cmath>
#include <fstream>
#include <functional>
#include <iterator>
#include <limits>
#include <set>

namespace orrindel {
namespace {

using nlohmann::json;
using testing::samplePayload;
using namespace VaultFormatCodec;

// The smallest cost a file may name: every derivation takes microseconds. The
// format's own cost is exercised by the golden file alone.
constexpr std::int64_t cheapMemKiB = Kdf::minStoredMemKiB;
constexpr std::int64_t int64Max = std::numeric_limits<std::int64_t>::max();
constexpr std::int64_t int64Min = std::numeric_limits<std::int64_t>::min();

// The golden file was sealed once from samplePayload() with these inputs at
// the default cost; it must open, and reseal to the same bytes, forever.
const char* const goldenPassphrase = "correct horse ✓ battery ";
Bytes goldenSalt() { return Bytes{0, 1, 2, 3, 4, 5, 6, 7, 8, 9, 10, 11, 12, 13, 14, 15}; }
Bytes goldenNonce() {
    Bytes nonce(24);
    for (std::size_t i = 0; i < nonce.size(); ++i) nonce[i] = static_cast<std::uint8_t>(0x20 + i);
    return nonce;
}
const std::string goldenPath = std::string(ORRINDEL_VAULT_FORMAT_TEST_DATA) + "/golden-v1.orrindel";

Bytes readFile(const std::string& path) {
    std::ifstream in(path, std::ios::binary);
    EXPECT_TRUE(in) << path;
    return Bytes(std::istreambuf_iterator<char>(in), std::istreambuf_iterator<char>());
}

VaultPayload smallPayload() {
    VaultPayload payload;
    payload.schemaVersion = 1;
    payload.installId = "I";
    payload.vaults = {{"V", "Personal", VaultColor::teal, 0, "2024-01-01T00:00:00.000Z", "2024-01-01T00:00:00.000Z"}};
    payload.settings = {{"theme", std::string("dark")}};
    return payload;
}

VaultEnvelope cheapSeal(const VaultPayload& payload, std::string_view passphrase = "pass phrase") {
    return seal(payload, passphrase, cheapMemKiB, "2024-05-01T09:30:00Z", "computer", "1.0");
}

// The error open throws, or nothing when it opens.
std::optional<CodecError> openError(const VaultEnvelope& envelope, std::string_view passphrase = "pass phrase") {
    try {
        open(envelope, passphrase);
        return std::nullopt;
    } catch (const CodecError& error) {
        return error;
    }
}

std::string flipFirstByte(const std::string& base64) {
    Bytes bytes = *base64Decode(base64);
    bytes.at(0) ^= 0x01;
    return base64Encode(bytes);
}

std::set<std::string> memberNames(const json& object) {
    std::set<std::string> names;
    for (const auto& [name, value] : object.items()) names.insert(name);
    return names;
}

Bytes sodiumBase64Decode(const std::string& text) {
    Bytes bytes(text.size());
    std::size_t length = 0;
    EXPECT_EQ(sodium_base642bin(bytes.data(), bytes.size(), text.data(), text.size(), nullptr, &length, nullptr,
                                sodium_base64_VARIANT_ORIGINAL),
              0);
    bytes.resize(length);
    return bytes;
}

TEST(VaultFormatCodec, SealsAndOpensThroughTheFileBytes) {
    const VaultPayload payload = samplePayload();
    const VaultEnvelope envelope = cheapSeal(payload);

    EXPECT_EQ(envelope.format, "orrindel");
    EXPECT_EQ(envelope.version, 1);
    EXPECT_EQ(envelope.kdf, (KdfParams{"argon2id", cheapMemKiB, 3, 1, envelope.kdf.salt}));
    EXPECT_EQ(base64Decode(envelope.kdf.salt)->size(), 16u);
    EXPECT_EQ(envelope.cipher.algo, "xchacha20-poly1305");
    EXPECT_EQ(base64Decode(envelope.cipher.nonce)->size(), 24u);
    EXPECT_EQ(base64Decode(envelope.payload)->size(), encodePayloadJson(payload).size() + 16);

    const VaultEnvelope decoded = decodeEnvelope(encodeEnvelope(envelope));
    EXPECT_EQ(decoded, envelope);
    EXPECT_EQ(open(decoded, "pass phrase"), payload);
    EXPECT_EQ(open(cheapSeal(payload, ""), ""), payload);
}

TEST(VaultFormatCodec, FreshSaltAndNonceUnlessSupplied) {
    const VaultPayload payload = smallPayload();
    const VaultEnvelope a = cheapSeal(payload);
    const VaultEnvelope b = cheapSeal(payload);
    EXPECT_NE(a.kdf.salt, b.kdf.salt);
    EXPECT_NE(a.cipher.nonce, b.cipher.nonce);
    EXPECT_NE(a.payload, b.payload);

    const auto fixed = [&] {
        return encodeEnvelope(seal(payload, "pw", cheapMemKiB, "t", std::nullopt, std::nullopt, goldenSalt(),
                                   goldenNonce()));
    };
    EXPECT_EQ(fixed(), fixed());
}

TEST(VaultFormatCodec, GoldenFileOpensAndResealsByteForByte) {
    const Bytes file = readFile(goldenPath);
    const VaultEnvelope envelope = decodeEnvelope(file);
    EXPECT_EQ(open(envelope, goldenPassphrase), samplePayload());

    const VaultEnvelope again = seal(samplePayload(), goldenPassphrase, VaultFormat::defaultMemKiB,
                                     envelope.exportedAt, envelope.device, envelope.appVersion, goldenSalt(),
                                     goldenNonce());
    EXPECT_EQ(encodeEnvelope(again), file);
}

// Reads the golden file with libsodium and the JSON library alone, so that the
// format is pinned down independently of the codec.
TEST(VaultFormatCodec, GoldenFileReadsWithoutTheCodec) {
    const Bytes file = readFile(goldenPath);
    const json envelope = json::parse(file);
    EXPECT_EQ(std::string(file.begin(), file.end()), envelope.dump()) << "not compact and sorted";
    EXPECT_EQ(memberNames(envelope), (std::set<std::string>{"appVersion", "cipher", "device", "exportedAt", "format",
                                                             "kdf", "payload", "version"}));
    EXPECT_EQ(envelope["format"], "orrindel");
    EXPECT_EQ(envelope["version"], 1);
    EXPECT_EQ(envelope["kdf"], (json{{"algo", "argon2id"},
                                     {"memKiB", 65536},
                                     {"iterations", 3},
                                     {"parallelism", 1},
                                     {"salt", "AAECAwQFBgcICQoLDA0ODw=="}}));
    EXPECT_EQ(memberNames(envelope["cipher"]), (std::set<std::string>{"algo", "nonce"}));
    EXPECT_EQ(envelope["cipher"]["algo"], "xchacha20-poly1305");

    const Bytes salt = sodiumBase64Decode(envelope["kdf"]["salt"]);
    const Bytes nonce = sodiumBase64Decode(envelope["cipher"]["nonce"]);
    const Bytes sealed = sodiumBase64Decode(envelope["payload"]);
    ASSERT_EQ(nonce, goldenNonce());
    ASSERT_GE(sealed.size(), crypto_aead_xchacha20poly1305_ietf_ABYTES);

    std::uint8_t key[32];
    const std::string passphrase = goldenPassphrase;
    ASSERT_EQ(crypto_pwhash(key, sizeof key, passphrase.data(), passphrase.size(), salt.data(), 3, 65536 * 1024,
                            crypto_pwhash_ALG_ARGON2ID13),
              0);
    std::string plain(sealed.size() - crypto_aead_xchacha20poly1305_ietf_ABYTES, '\0');
    unsigned long long plainLength = 0;
    const std::string ad = "orrindel|v1";
    ASSERT_EQ(crypto_aead_xchacha20poly1305_ietf_decrypt(
                  reinterpret_cast<std::uint8_t*>(plain.data()), &plainLength, nullptr, sealed.data(), sealed.size(),
                  reinterpret_cast<const std::uint8_t*>(ad.data()), ad.size(), nonce.data(), key),
              0);

    const json payload = json::parse(plain);
    EXPECT_EQ(plain, payload.dump()) << "not compact and sorted";
    EXPECT_NE(plain.find("ünïcode/tag"), std::string::npos) << "non-ASCII or \"/\" escaped";
    EXPECT_EQ(memberNames(payload),
              (std::set<std::string>{"schemaVersion", "installId", "vaults", "identities", "keys", "hosts", "groups",
                                     "forwardingRules", "knownHosts", "tombstones", "settings"}));

    using Names = std::set<std::string>;
    const Names stamps{"createdAt", "updatedAt"};
    const auto with = [](Names names, std::initializer_list<const char*> more) {
        names.insert(more.begin(), more.end());
        return names;
    };
    const Names vault = with(stamps, {"id", "name", "color", "sortOrder"});
    const Names identity = with(stamps, {"id", "label", "username", "authMethod"});
    const Names key_ = with(stamps, {"id", "name", "type", "privatePem", "publicLine", "passphrasePolicy"});
    const Names host = with(stamps, {"id", "vaultId", "label", "connType", "address", "port", "tags", "sortOrder"});
    const Names group = with(stamps, {"id", "vaultId", "name", "sortOrder"});
    const Names rule = with(stamps, {"id", "hostId", "type", "bindAddr", "bindPort", "enabled"});
    EXPECT_EQ(memberNames(payload["vaults"][0]), vault);
    EXPECT_EQ(memberNames(payload["identities"][0]), with(identity, {"keyId", "password"}));
    EXPECT_EQ(memberNames(payload["identities"][1]), identity);
    EXPECT_EQ(memberNames(payload["keys"][0]), with(key_, {"passphrase", "certificate"}));
    EXPECT_EQ(memberNames(payload["keys"][1]), key_);
    EXPECT_EQ(memberNames(payload["hosts"][0]), with(host, {"identityId", "jumpHostId", "groupId", "initialCommands"}));
    EXPECT_EQ(memberNames(payload["hosts"][1]), host);
    EXPECT_EQ(payload["hosts"][2]["initialCommands"], "");
    EXPECT_EQ(memberNames(payload["groups"][0]), group);
    EXPECT_EQ(memberNames(payload["groups"][1]), with(group, {"parentId"}));
    EXPECT_EQ(memberNames(payload["forwardingRules"][0]), with(rule, {"destAddr", "destPort"}));
    EXPECT_EQ(memberNames(payload["forwardingRules"][1]), rule);
    EXPECT_EQ(memberNames(payload["knownHosts"][0]),
              (Names{"id", "hostname", "port", "keyType", "fingerprint", "publicKey", "firstSeen"}));
    EXPECT_EQ(memberNames(payload["tombstones"][0]), (Names{"entity", "id", "deletedAt"}));
    EXPECT_EQ(payload["settings"],
              (json{{"terminal.fontSize", 13}, {"terminal.lineSpacing", 1.25}, {"theme", "Solarisé/dark"},
                    {"cursorBlink", true}}));
    EXPECT_EQ(payload["hosts"][0]["connType"], "ssh");
    EXPECT_EQ(payload["keys"][1]["type"], "rsa-4096");
}

TEST(VaultFormatCodec, OpenReportsEachFaultAsDocumented) {
    const VaultPayload payload = smallPayload();
    const VaultEnvelope sealed = cheapSeal(payload);
    const Bytes salt = *base64Decode(sealed.kdf.salt);
    const Bytes nonce = *base64Decode(sealed.cipher.nonce);

    // Seals text under the file's own key, with the given associated data.
    const auto sealedText = [&](std::string_view text, std::string_view ad) {
        const auto key = Kdf::derive(bytesOf("pass phrase"), salt, 3, cheapMemKiB * 1024, 32);
        return base64Encode(*Crypto::sealWithNonce(bytesOf(text), *key, bytesOf(ad), nonce));
    };
    const std::string validPayloadText = encodePayloadJson(payload);

    struct Case {
        const char* name;
        std::function<void(VaultEnvelope&)> change;
        std::optional<CodecError> expected;  // nothing: the file opens
        const char* passphrase = "pass phrase";
    };
    const auto malformed = CodecError::malformed();
    const auto corrupt = CodecError::wrongPassphraseOrCorrupt();
    const Case cases[] = {
        {"unchanged", [](VaultEnvelope&) {}, std::nullopt},
        {"format first", [](VaultEnvelope& e) { e.format = "other", e.version = 5; }, CodecError::notOrrindel()},
        {"format case", [](VaultEnvelope& e) { e.format = "Orrindel"; }, CodecError::notOrrindel()},
        {"format before Base64", [](VaultEnvelope& e) { e.format = "", e.kdf.salt = "!"; }, CodecError::notOrrindel()},
        {"version 2", [](VaultEnvelope& e) { e.version = 2; }, CodecError::unsupportedVersion(2)},
        {"version before Base64", [](VaultEnvelope& e) { e.version = int64Max, e.payload = "?"; },
         CodecError::unsupportedVersion(int64Max)},
        {"version 0", [](VaultEnvelope& e) { e.version = 0; }, std::nullopt},
        {"version -1", [](VaultEnvelope& e) { e.version = -1; }, std::nullopt},
        {"wrong passphrase", [](VaultEnvelope&) {}, corrupt, "pass phrase "},
        {"salt not Base64", [](VaultEnvelope& e) { e.kdf.salt = "AAECAwQFBgcICQoLDA0ODw="; }, malformed},
        {"nonce not Base64", [](VaultEnvelope& e) { e.cipher.nonce += "\n"; }, malformed},
        {"payload not Base64", [](VaultEnvelope& e) { e.payload.pop_back(); }, malformed},
        {"Base64 before cost", [](VaultEnvelope& e) { e.payload = "=", e.kdf.iterations = 0; }, malformed},
        {"salt of 15 bytes", [](VaultEnvelope& e) { e.kdf.salt = base64Encode(Bytes(15, 7)); }, malformed},
        {"another salt", [](VaultEnvelope& e) { e.kdf.salt = base64Encode(Bytes(16, 7)); }, corrupt},
        {"memKiB + 1", [](VaultEnvelope& e) { e.kdf.memKiB += 1; }, corrupt},
        {"iterations + 1", [](VaultEnvelope& e) { e.kdf.iterations += 1; }, corrupt},
        {"nonce of 23 bytes", [](VaultEnvelope& e) { e.cipher.nonce = base64Encode(Bytes(23, 1)); }, corrupt},
        {"flipped nonce", [](VaultEnvelope& e) { e.cipher.nonce = flipFirstByte(e.cipher.nonce); }, corrupt},
        {"flipped payload", [](VaultEnvelope& e) { e.payload = flipFirstByte(e.payload); }, corrupt},
        {"payload cut by whole Base64 groups",
         [](VaultEnvelope& e) { e.payload.resize(e.payload.size() - 8); }, corrupt},
        {"payload shorter than the tag", [](VaultEnvelope& e) { e.payload = base64Encode(Bytes(15, 0)); }, corrupt},
        {"empty payload", [](VaultEnvelope& e) { e.payload.clear(); }, corrupt},
        {"other associated data", [&](VaultEnvelope& e) { e.payload = sealedText(validPayloadText, "orrindel|v2"); },
         corrupt},
        {"no associated data", [&](VaultEnvelope& e) { e.payload = sealedText(validPayloadText, ""); }, corrupt},
        {"plaintext not JSON", [&](VaultEnvelope& e) { e.payload = sealedText("hello", "orrindel|v1"); }, malformed},
        {"plaintext not a payload",
         [&](VaultEnvelope& e) { e.payload = sealedText(R"({"schemaVersion":1})", "orrindel|v1"); }, malformed},
        {"descriptive members are not authenticated",
         [](VaultEnvelope& e) {
             e.exportedAt = "yesterday", e.device = std::nullopt, e.appVersion = "9", e.kdf.algo = "scrypt",
             e.kdf.parallelism = 8, e.cipher.algo = "aes";
         },
         std::nullopt},
    };
    for (const auto& c : cases) {
        VaultEnvelope envelope = sealed;
        c.change(envelope);
        EXPECT_EQ(openError(envelope, c.passphrase), c.expected) << c.name;
        if (!c.expected) {
            EXPECT_EQ(open(envelope, c.passphrase), payload) << c.name;
        }
    }
}

TEST(VaultFormatCodec, RefusesHostileCostsBeforeDeriving) {
    const VaultEnvelope sealed = cheapSeal(smallPayload());
    // Each of these, if handed to the derivation, would fail only after
    // hashing for ages or allocating terabytes, or would overflow.
    const std::pair<std::int64_t, std::int64_t> costs[] = {
        {0, cheapMemKiB},      {-1, cheapMemKiB},      {17, cheapMemKiB}, {int64Max, cheapMemKiB},
        {int64Min, cheapMemKiB}, {3, 0},                {3, 7},            {3, -8},
        {3, 1048577},          {3, int64Max / 1024 + 1}, {3, int64Max},     {3, int64Min},
    };
    for (const auto& [iterations, memKiB] : costs) {
        VaultEnvelope envelope = sealed;
        envelope.kdf.iterations = iterations;
        envelope.kdf.memKiB = memKiB;
        EXPECT_EQ(openError(envelope), CodecError::malformed()) << iterations << " " << memKiB;
    }
    // The edges that remain allowed are derived (and so merely the wrong key).
    VaultEnvelope edge = sealed;
    edge.kdf.iterations = 16;
    EXPECT_EQ(openError(edge), CodecError::wrongPassphraseOrCorrupt());
    edge.kdf.iterations = 1;
    EXPECT_EQ(openError(edge), CodecError::wrongPassphraseOrCorrupt());
}

TEST(VaultFormatCodec, SealRefusesWhatCouldNotBeOpened) {
    const VaultPayload payload = smallPayload();
    const auto sealError = [&](std::int64_t memKiB, Bytes salt, Bytes nonce) -> std::optional<CodecError> {
        try {
            seal(payload, "pw", memKiB, "t", std::nullopt, std::nullopt, std::move(salt), std::move(nonce));
            return std::nullopt;
        } catch (const CodecError& error) {
            return error;
        }
    };
    EXPECT_EQ(sealError(cheapMemKiB, goldenSalt(), goldenNonce()), std::nullopt);
    EXPECT_EQ(sealError(Kdf::maxStoredMemKiB + 1, goldenSalt(), goldenNonce()), CodecError::malformed());
    EXPECT_EQ(sealError(4, goldenSalt(), goldenNonce()), CodecError::malformed());
    EXPECT_EQ(sealError(cheapMemKiB, Bytes(15, 0), goldenNonce()), CodecError::malformed());
    EXPECT_EQ(sealError(cheapMemKiB, goldenSalt(), Bytes(23, 0)), CodecError::malformed());

    VaultPayload unwritable = payload;
    unwritable.settings["ratio"] = std::nan("");
    EXPECT_THROW(cheapSeal(unwritable), JsonWriteError);
}

TEST(VaultFormatCodec, DecodeEnvelopeChecksOnlyTheJsonShape) {
    const VaultEnvelope sealed = cheapSeal(smallPayload());
    const json valid = json::parse(encodeEnvelope(sealed));
    const auto decodeJson = [](const json& object) { return decodeEnvelope(bytesOf(object.dump())); };

    json relaxed = valid;
    relaxed["device"] = nullptr;
    relaxed.erase("appVersion");
    relaxed["comment"] = "undeclared members are ignored";
    relaxed["format"] = "something else";
    relaxed["version"] = 99;
    const VaultEnvelope decoded = decodeJson(relaxed);
    EXPECT_EQ(decoded.device, std::nullopt);
    EXPECT_EQ(decoded.appVersion, std::nullopt);
    EXPECT_EQ(decoded.format, "something else");
    EXPECT_EQ(decoded.version, 99);

    const std::pair<const char*, const char*> broken[] = {
        {"/cipher", nullptr},          {"/kdf/salt", nullptr},       {"/payload", "null"},
        {"/format", "1"},              {"/version", R"("1")"},       {"/version", "1.5"},
        {"/version", "9223372036854775808"}, {"/kdf/memKiB", "65536.5"}, {"/kdf/iterations", "true"},
        {"/kdf", "[]"},                {"/cipher/nonce", "[]"},      {"/device", "7"},
        {"/exportedAt", nullptr},
    };
    for (const auto& [where, value] : broken) {
        json object = valid;
        const json::json_pointer pointer(where);
        if (value) {
            object[pointer] = json::parse(value);
        } else {
            object[pointer.parent_pointer()].erase(pointer.back());
        }
        EXPECT_THROW(decodeJson(object), CodecError) << where;
    }
    for (const std::string& text : {std::string(), std::string("not json"), std::string("[]"),
                                    std::string("{\"format\":\"\xff\"}")}) {
        EXPECT_THROW(decodeEnvelope(bytesOf(text)), CodecError);
    }
}

// Cuts and single-bit flips anywhere in a file give one of the documented
// errors or, where only unauthenticated members changed, the same payload.
TEST(VaultFormatCodec, DamagedFilesFailCleanly) {
    const VaultPayload payload = smallPayload();
    const Bytes file = encodeEnvelope(cheapSeal(payload));

    for (std::size_t length = 0; length < file.size(); ++length) {
        const Bytes cut(file.begin(), file.begin() + static_cast<std::ptrdiff_t>(length));
        EXPECT_THROW(decodeEnvelope(cut), CodecError) << length;
    }
    for (std::size_t position = 0; position < file.size(); ++position) {
        Bytes damaged = file;
        damaged[position] ^= 0x04;
        try {
            EXPECT_EQ(open(decodeEnvelope(damaged), "pass phrase"), payload) << position;
        } catch (const CodecError&) {
        }
    }
}

TEST(VaultFormatCodec, ErrorsCompareByCaseAndVersion) {
    EXPECT_EQ(CodecError::unsupportedVersion(2), CodecError::unsupportedVersion(2));
    EXPECT_NE(CodecError::unsupportedVersion(2), CodecError::unsupportedVersion(3));
    EXPECT_NE(CodecError::malformed(), CodecError::wrongPassphraseOrCorrupt());
    EXPECT_STREQ(CodecError::notOrrindel().what(), "notOrrindel");
}

}  // namespace
}  // namespace orrindel
