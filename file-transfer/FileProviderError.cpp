/*
 * Builds errors through named factories that pair a kind with its text, and recognises a kind
 * again in a stored exception_ptr. fromErrno and alreadyExists set a code themselves, message
 * passes on its caller's, and the others leave it empty.
 */
#include <file-transfer/FileProviderError.hpp>

namespace orrindel {

FileProviderError::FileProviderError(Kind kind, const std::string& text, std::error_code code)
    : std::runtime_error(text), kind_(kind), code_(code)
{
}

FileProviderError FileProviderError::message(std::string text, std::error_code code)
{
    return FileProviderError(Kind::message, text, code);
}

FileProviderError FileProviderError::outsideRoot()
{
    return FileProviderError(Kind::outsideRoot,
                             "That location is outside the folder you granted access to.", {});
}

FileProviderError FileProviderError::notConnected()
{
    return FileProviderError(Kind::notConnected, "Not connected to the server.", {});
}

FileProviderError FileProviderError::nestedTooDeeply()
{
    return FileProviderError(Kind::nestedTooDeeply, "the folder is nested too deeply to delete", {});
}

FileProviderError FileProviderError::alreadyExists()
{
    // The same code as fromErrno(EEXIST) carries, so a test of code() matches both; only kind()
    // differs.
    return FileProviderError(Kind::alreadyExists, "An item with this name already exists.",
                             std::make_error_code(std::errc::file_exists));
}

FileProviderError FileProviderError::fromErrno(int err)
{
    const std::error_code code(err, std::generic_category());
    return FileProviderError(Kind::message, code.message(), code);
}

bool isFileProviderError(const std::exception_ptr& error, FileProviderError::Kind kind) noexcept
{
    // Rethrowing a null exception_ptr is undefined, so it is answered first.
    if (!error)
        return false;
    // The held type shows only by rethrowing; the catch-all keeps other types from breaking
    // noexcept.
    try {
        std::rethrow_exception(error);
    } catch (const FileProviderError& e) {
        return e.kind() == kind;
    } catch (...) {
        return false;
    }
}

}  // namespace orrindel
