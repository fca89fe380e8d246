#pragma once

#include <file-transfer/FileProvider.hpp>

#include <asio/awaitable.hpp>

#include <cstdint>
#include <memory>
#include <string>

namespace orrindel {

// The largest file read whole as text for editing.
inline constexpr std::uint64_t maxTextFileSize = 64ull * 1024 * 1024;

// What a text read found: the text (invalid UTF-8 sequences replaced by
// U+FFFD), and whether the bytes were valid UTF-8 as they stood, so that
// the text is the file's exact content.
struct TextFileContent {
    std::string text;
    bool validUtf8 = true;
};

// The sentence of a file above the limit.
inline constexpr const char* textFileTooLargeMessage = "This file is too large to open here (over 64 MiB).";

// Reads the whole file through `provider` as text, refusing a file larger
// than `maxSize` bytes: first by the size the provider tells, then while the
// bytes come (a file that grows meanwhile, a device that reports no size).
// A file too large ends with FileProviderError::message(textFileTooLargeMessage)
// (no error code); other failures are the provider's.
asio::awaitable<TextFileContent> readTextFile(std::shared_ptr<FileProvider> provider, std::string path,
                                              std::uint64_t maxSize = maxTextFileSize);

}  // namespace orrindel
