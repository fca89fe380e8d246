#include <file-transfer/EntryOrder.hpp>

#include <unicode/locid.h>
#include <unicode/normalizer2.h>
#include <unicode/unistr.h>

#include <algorithm>

namespace orrindel {

std::string nameSortKey(std::string_view name)
{
    // Invalid UTF-8 (a file name is any bytes on Linux) becomes U+FFFD here;
    // such names may then share a key, which leaves their order open.
    icu::UnicodeString text = icu::UnicodeString::fromUTF8(
        icu::StringPiece(name.data(), static_cast<std::int32_t>(name.size())));
    text.toLower(icu::Locale::getRoot());

    UErrorCode status = U_ZERO_ERROR;
    const icu::Normalizer2* nfc = icu::Normalizer2::getNFCInstance(status);
    if (U_SUCCESS(status)) {
        icu::UnicodeString normalised = nfc->normalize(text, status);
        if (U_SUCCESS(status))
            text = std::move(normalised);
    }
    std::string key;
    text.toUTF8String(key);
    return key;
}

void sortEntries(std::vector<FileEntry>& entries)
{
    struct Keyed {
        bool isFile;
        std::string key;
        FileEntry entry;
    };
    std::vector<Keyed> keyed;
    keyed.reserve(entries.size());
    for (auto& entry : entries)
        keyed.push_back({!entry.isDirectory, nameSortKey(entry.name), std::move(entry)});

    // std::string compares its chars as unsigned, so UTF-8 keys compare by
    // code point.
    std::stable_sort(keyed.begin(), keyed.end(), [](const Keyed& a, const Keyed& b) {
        if (a.isFile != b.isFile)
            return b.isFile;
        return a.key < b.key;
    });
    for (std::size_t i = 0; i < keyed.size(); ++i)
        entries[i] = std::move(keyed[i].entry);
}

}  // namespace orrindel
