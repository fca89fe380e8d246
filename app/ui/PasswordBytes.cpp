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

SecretText secretText(const QString& text) {
    QByteArray utf8 = text.toUtf8();
    SecretText secret(std::string_view(utf8.constData(), static_cast<std::size_t>(utf8.size())));
    sodium_memzero(utf8.data(), static_cast<std::size_t>(utf8.size()));
    return secret;
}

}  // namespace orrindel
