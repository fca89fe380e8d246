#pragma once

#include <exception>
#include <stdexcept>
#include <string>
#include <system_error>

namespace orrindel {

// The one error type of the file-transfer component. what() is the sentence
// shown to the user. A failure of the operating system arrives as `message`
// with the errno text and keeps its code, so callers can still tell, say, an
// existing item from a missing one.
class FileProviderError : public std::runtime_error {
public:
    enum class Kind { message, outsideRoot, notConnected, nestedTooDeeply, alreadyExists };

    static FileProviderError message(std::string text, std::error_code code = {});
    static FileProviderError outsideRoot();
    static FileProviderError notConnected();
    // A delete met a folder beyond the bounds of WalkLimits.hpp.
    static FileProviderError nestedTooDeeply();
    // A new file was to be written where an item is already.
    static FileProviderError alreadyExists();
    // `message` with the operating system's text for errno `err`.
    static FileProviderError fromErrno(int err);

    Kind kind() const noexcept { return kind_; }
    const std::error_code& code() const noexcept { return code_; }

private:
    FileProviderError(Kind kind, const std::string& text, std::error_code code);

    Kind kind_;
    std::error_code code_;
};

// Whether `error` holds a FileProviderError of that kind (false for none).
bool isFileProviderError(const std::exception_ptr& error, FileProviderError::Kind kind) noexcept;

}  // namespace orrindel
