#include <VaultCore/SecretText.hpp>

#include <sodium.h>

#include <utility>

namespace orrindel {

namespace {

// The whole buffer, not only the text: a shorter value written over a
// longer one leaves the longer one's tail behind its end.
void wipeString(std::string& text) noexcept {
    sodium_memzero(text.data(), text.capacity());
    text.clear();
}

}  // namespace

SecretText::SecretText(std::string&& text) noexcept : text_(std::move(text)) { wipeString(text); }

SecretText::SecretText(SecretText&& other) noexcept : text_(std::move(other.text_)) { other.wipe(); }

SecretText& SecretText::operator=(const SecretText& other) {
    if (this != &other) {
        wipe();
        text_ = other.text_;
    }
    return *this;
}

SecretText& SecretText::operator=(SecretText&& other) noexcept {
    if (this != &other) {
        wipe();
        text_ = std::move(other.text_);
        other.wipe();
    }
    return *this;
}

void SecretText::wipe() noexcept { wipeString(text_); }

}  // namespace orrindel
