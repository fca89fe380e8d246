#include <app/sftp-panes/PaneSortOrder.hpp>

#include <file-transfer/EntryOrder.hpp>
#include <file-transfer/PathText.hpp>

#include <QCollator>
#include <QCollatorSortKey>
#include <QString>

#include <algorithm>
#include <string_view>
#include <unordered_map>
#include <string>

namespace orrindel {

namespace {

// Dense places of `keys` in their order: equal keys share one.
template <class Key, class Compare>
std::vector<std::uint32_t> ranksOf(const std::vector<Key>& keys, Compare compare) {
    std::vector<std::uint32_t> order(keys.size());
    for (std::uint32_t i = 0; i < order.size(); ++i) order[i] = i;
    std::sort(order.begin(), order.end(), [&](std::uint32_t a, std::uint32_t b) { return compare(keys[a], keys[b]) < 0; });

    std::vector<std::uint32_t> ranks(keys.size());
    std::uint32_t rank = 0;
    for (std::size_t i = 0; i < order.size(); ++i) {
        if (i > 0 && compare(keys[order[i - 1]], keys[order[i]]) != 0) ++rank;
        ranks[order[i]] = rank;
    }
    return ranks;
}

// Places of `texts` in the locale's order, case ignored. Qt's collator
// compares by code point and by case in the C locale (no language chosen,
// as where LANG is unset); there the texts compare as plain text lower-cased.
std::vector<std::uint32_t> collatedRanks(const std::vector<QString>& texts, const QLocale& locale) {
    if (locale.language() == QLocale::C) {
        std::vector<std::string> keys;
        keys.reserve(texts.size());
        for (const QString& text : texts) keys.push_back(nameSortKey(text.toStdString()));
        return ranksOf(keys, [](const std::string& a, const std::string& b) { return a.compare(b); });
    }
    QCollator collator(locale);
    collator.setCaseSensitivity(Qt::CaseInsensitive);
    std::vector<QCollatorSortKey> keys;
    keys.reserve(texts.size());
    for (const QString& text : texts) keys.push_back(collator.sortKey(text));
    return ranksOf(keys, [](const QCollatorSortKey& a, const QCollatorSortKey& b) { return a.compare(b); });
}

}  // namespace

EntrySortKeys makeEntrySortKeys(const std::vector<FileEntry>& entries, const QLocale& locale) {
    std::vector<QString> names;
    names.reserve(entries.size());
    for (const FileEntry& entry : entries) names.push_back(QString::fromStdString(entry.name));

    // A listing has few distinct extensions: lower-case and collate each
    // once. Folders have none.
    std::unordered_map<std::string_view, std::uint32_t> extensionIndex;
    std::vector<QString> extensions;
    std::vector<std::uint32_t> extensionOf(entries.size());
    for (std::size_t i = 0; i < entries.size(); ++i) {
        const std::string_view extension = entries[i].isDirectory ? std::string_view() : pathExtension(entries[i].name);
        const auto [at, added] = extensionIndex.try_emplace(extension, static_cast<std::uint32_t>(extensions.size()));
        if (added) extensions.push_back(QString::fromUtf8(extension.data(), static_cast<qsizetype>(extension.size())).toLower());
        extensionOf[i] = at->second;
    }
    const std::vector<std::uint32_t> extensionRanks = collatedRanks(extensions, locale);

    EntrySortKeys keys;
    keys.nameRank = collatedRanks(names, locale);
    keys.extRank.resize(entries.size());
    for (std::size_t i = 0; i < entries.size(); ++i) keys.extRank[i] = extensionRanks[extensionOf[i]];
    return keys;
}

bool sortsBefore(const std::vector<FileEntry>& entries, const EntrySortKeys& keys, std::size_t a, std::size_t b,
                 PaneSortKey key) {
    switch (key) {
    case PaneSortKey::name: return keys.nameRank[a] < keys.nameRank[b];
    case PaneSortKey::ext:
        // Equal extensions fall to the name rule: one order of (extension,
        // name), which stays a strict weak order.
        if (keys.extRank[a] != keys.extRank[b]) return keys.extRank[a] < keys.extRank[b];
        return keys.nameRank[a] < keys.nameRank[b];
    case PaneSortKey::size: return entries[a].size < entries[b].size;
    case PaneSortKey::modified:
        // No date is the earliest date.
        if (!entries[b].modified) return false;
        if (!entries[a].modified) return true;
        return *entries[a].modified < *entries[b].modified;
    }
    return false;
}

std::vector<std::size_t> visibleOrder(const std::vector<FileEntry>& entries, const EntrySortKeys& keys,
                                      bool showHidden, PaneSortKey key, bool ascending) {
    std::vector<std::size_t> folders;
    std::vector<std::size_t> others;
    for (std::size_t i = 0; i < entries.size(); ++i) {
        if (!showHidden && entries[i].name.starts_with('.')) continue;
        (entries[i].isDirectory ? folders : others).push_back(i);
    }
    const auto before = [&](std::size_t a, std::size_t b) { return sortsBefore(entries, keys, a, b, key); };
    for (auto* part : {&folders, &others}) {
        std::stable_sort(part->begin(), part->end(), before);
        if (!ascending) std::reverse(part->begin(), part->end());
    }
    folders.insert(folders.end(), others.begin(), others.end());
    return folders;
}

}  // namespace orrindel
