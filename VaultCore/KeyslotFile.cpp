/*
 * Converts a KeyslotFile to and from JSON text and stores it on disk. Reading goes from bytes
 * through json::parse to the from_json functions, which fetch members through the checked helpers
 * below; writing goes the other way and ends in writePrivateFileAtomically. JSON that does not
 * parse or has the wrong shape surfaces as DecodingError, while a file that can't be read throws
 * std::system_error. Only the shape is checked here: algorithm names, cost ranges and base64 are
 * taken as they stand.
 */
#include <VaultCore/KeyslotFile.hpp>

#include <VaultCore/AtomicFile.hpp>
#include <VaultCore/DecodingError.hpp>
#include <VaultCore/FileBytes.hpp>
#include <VaultCore/JsonInteger.hpp>

#include <nlohmann/json.hpp>

#include <string_view>

namespace orrindel {

namespace {

using nlohmann::json;

// The reference points into object, so it is valid just as long as object is. The type test comes
// first because find on a non-object would not tell a wrong shape from a missing member.
const json& member(const json& object, const char* name) {
    if (!object.is_object()) throw DecodingError("expected a JSON object");
    const auto found = object.find(name);
    if (found == object.end()) throw DecodingError(std::string("missing member \"") + name + "\"");
    return *found;
}

std::string stringMember(const json& object, const char* name) {
    const json& value = member(object, name);
    if (!value.is_string()) throw DecodingError(std::string("member \"") + name + "\" is not a string");
    return value.get<std::string>();
}

// A JSON number that holds an integer exactly (3 or 3.0, not 3.5, not true,
// nothing beyond 64 bits).
std::int64_t integerMember(const json& object, const char* name) {
    // 65536 and 65536.0 both give 65536; the same digits in quotes throw.
    if (const auto number = exactInt64(member(object, name))) return *number;
    throw DecodingError(std::string("member \"") + name + "\" is not a 64-bit integer");
}

}  // namespace

void to_json(json& out, const KdfParams& params) {
    out = json{{"algo", params.algo},
               {"memKiB", params.memKiB},
               {"iterations", params.iterations},
               {"parallelism", params.parallelism},
               {"salt", params.salt}};
}

// Members not asked for are ignored. A throw midway leaves params partly filled.
void from_json(const json& in, KdfParams& params) {
    params.algo = stringMember(in, "algo");
    params.memKiB = integerMember(in, "memKiB");
    params.iterations = integerMember(in, "iterations");
    params.parallelism = integerMember(in, "parallelism");
    params.salt = stringMember(in, "salt");
}

void to_json(json& out, const WrapParams& params) {
    out = json{{"algo", params.algo}, {"nonce", params.nonce}};
}

void from_json(const json& in, WrapParams& params) {
    params.algo = stringMember(in, "algo");
    params.nonce = stringMember(in, "nonce");
}

void to_json(json& out, const KeyslotFile& file) {
    out = json{{"version", file.version},
               {"kdf", file.kdf},
               {"wrap", file.wrap},
               {"wrappedMasterKey", file.wrappedMasterKey},
               {"createdAt", file.createdAt}};
}

void from_json(const json& in, KeyslotFile& file) {
    file.version = integerMember(in, "version");
    // A kdf value that is not an object passes this lookup and fails on the first member read
    // inside it.
    from_json(member(in, "kdf"), file.kdf);
    from_json(member(in, "wrap"), file.wrap);
    file.wrappedMasterKey = stringMember(in, "wrappedMasterKey");
    file.createdAt = stringMember(in, "createdAt");
}

std::string encodeKeyslotJson(const KeyslotFile& file) {
    // nlohmann's objects are sorted maps, so members come out in name order.
    return json(file).dump(2) + "\n";
}

KeyslotFile decodeKeyslotJson(std::string_view text) {
    json parsed;
    try {
        parsed = json::parse(text);
    } catch (const json::exception& error) {
        // Callers have one exception type to handle for bad text, without knowing the JSON
        // library.
        throw DecodingError(error.what());
    }
    KeyslotFile file;
    from_json(parsed, file);
    return file;
}

void writeKeyslotFile(const std::filesystem::path& path, const KeyslotFile& file) {
    const std::string text = encodeKeyslotJson(file);
    writePrivateFileAtomically(path, ByteView(reinterpret_cast<const std::uint8_t*>(text.data()), text.size()));
}

KeyslotFile readKeyslotFile(const std::filesystem::path& path) {
    const Bytes bytes = readFileBytes(path);
    return decodeKeyslotJson(std::string_view(reinterpret_cast<const char*>(bytes.data()), bytes.size()));
}

}  // namespace orrindel
