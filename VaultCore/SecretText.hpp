#pragma once

#include <cstddef>
#include <string>
#include <string_view>

namespace orrindel {

// A secret kept as ordinary text while the vault is open (a stored login
// password, a key's passphrase or private key text, in records and form
// fields): every buffer it lets go of is wiped first — when it is dropped,
// overwritten or moved from — so a locked vault leaves none behind in the
// heap. Reads go through a view; there is no silent conversion to
// std::string, whose copies nobody would wipe.
class SecretText {
public:
    SecretText() = default;
    SecretText(std::string_view text) : text_(text) {}
    SecretText(const char* text) : text_(text) {}
    SecretText(const std::string& text) : text_(text) {}
    // Takes the buffer over and wipes what the moved-from string kept.
    SecretText(std::string&& text) noexcept;
    SecretText(const SecretText& other) : text_(other.text_) {}
    SecretText(SecretText&& other) noexcept;
    SecretText& operator=(const SecretText& other);
    SecretText& operator=(SecretText&& other) noexcept;
    ~SecretText() { wipe(); }

    std::string_view view() const noexcept { return text_; }
    operator std::string_view() const noexcept { return text_; }
    // NUL-terminated, valid while this holder is unchanged.
    const char* c_str() const noexcept { return text_.c_str(); }
    bool empty() const noexcept { return text_.empty(); }
    std::size_t size() const noexcept { return text_.size(); }

    friend bool operator==(const SecretText& a, const SecretText& b) noexcept { return a.text_ == b.text_; }
    friend bool operator==(const SecretText& a, std::string_view b) noexcept { return a.text_ == b; }

private:
    void wipe() noexcept;

    std::string text_;
};

}  // namespace orrindel
