#include <app/ui/PasswordBytes.hpp>

#include <QByteArray>

#include <sodium.h>

namespace orrindel {

SecureBytes passwordBytes(const QString& password) {
    QByteArray utf8 = password.toUtf8();
    SecureBytes bytes(ByteView(reinterpret_cast<const std::uint8_t*>(utf8.constData()),
                               static_cast<std::size_t>(utf8.size())));
    sodium_memzero(utf8.data(), static_cast<std::size_t>(utf8.size()));
    return bytes;
}

void wipeText(QString& text) noexcept {
    // A literal's text is not Qt's to free (no capacity): nothing to wipe.
    if (text.capacity() > 0) {
        // Through a read-only pointer on purpose: a write access would make
        // a private copy first, and the shared buffer is the one to wipe.
        auto* start = const_cast<QChar*>(text.constData()) - text.data_ptr().freeSpaceAtBegin();
        sodium_memzero(start, static_cast<std::size_t>(text.capacity()) * sizeof(QChar));
    }
    text = QString();
}

SecretText secretText(const QString& text) {
    QByteArray utf8 = text.toUtf8();
    SecretText secret(std::string_view(utf8.constData(), static_cast<std::size_t>(utf8.size())));
    sodium_memzero(utf8.data(), static_cast<std::size_t>(utf8.size()));
    return secret;
}

}  // namespace orrindel
