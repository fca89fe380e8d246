/*
 * Finds the user's sentence for a failed call by throwing the stored exception again and sorting
 * it by its type. Whatever gets no sentence of its own, an unknown type included, drops out of the
 * try block to the one return of the generic text at the end.
 */
#include <app/sftp-panes/ProviderFailureText.hpp>

#include <file-transfer/FileProviderError.hpp>

#include <SSHEngine/SSHEngineError.hpp>
#include <SSHEngine/sftp/SFTPError.hpp>

namespace orrindel {

QString providerFailureText(std::exception_ptr failure, const QString& generic) {
    const QString notConnected = QString::fromStdString(FileProviderError::notConnected().what());
    try {
        std::rethrow_exception(failure);
    } catch (const FileProviderError& error) {
        switch (error.kind()) {
        case FileProviderError::Kind::outsideRoot:
        case FileProviderError::Kind::notConnected: return QString::fromStdString(error.what());
        // The local disk reports its failures as a message carrying the
        // system's error code: those are the generic case too.
        case FileProviderError::Kind::message:
            if (!error.code()) return QString::fromStdString(error.what());
            break;
        case FileProviderError::Kind::nestedTooDeeply:
        case FileProviderError::Kind::alreadyExists: break;
        }
    } catch (const SFTPError& error) {
        // A lost connection and one that was not there read the same to the user; any other status
        // goes on to the generic text.
        if (error.status() == SFTPStatus::connectionLost || error.status() == SFTPStatus::noConnection) {
            return notConnected;
        }
    } catch (const SSHEngineError& error) {
        if (error.kind() == SSHEngineError::Kind::notConnected) return notConnected;
    } catch (...) {
    }
    return generic;
}

}  // namespace orrindel
