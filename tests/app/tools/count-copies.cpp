// count-copies: counts the copies of secrets in a core file (or any file),
// for the runs that look for secrets left in a locked application.
//
//   count-copies [--where] FILE HEX...
//
// Each HEX is one secret's bytes in hexadecimal. Prints one line per
// secret: its copies as the bytes are, as UTF-16 and spread out one byte to
// a record (see CopyCounts), separated by spaces. With --where, the file
// offset of each plain and UTF-16 copy goes to standard error, for a look
// at what surrounds it.

#include <tests/fixtures/CopyCount.hpp>

#include <sys/mman.h>
#include <sys/stat.h>
#include <fcntl.h>
#include <unistd.h>

#include <cstdio>
#include <cstring>
#include <optional>
#include <string>
#include <string_view>

namespace {

std::optional<std::string> fromHex(std::string_view hex) {
    if (hex.empty() || hex.size() % 2 != 0) return std::nullopt;
    std::string bytes;
    for (std::size_t i = 0; i < hex.size(); i += 2) {
        unsigned value = 0;
        if (std::sscanf(std::string(hex.substr(i, 2)).c_str(), "%2x", &value) != 1) return std::nullopt;
        bytes.push_back(static_cast<char>(value));
    }
    return bytes;
}

void printOffsets(std::string_view memory, std::string_view secret, std::string_view hex) {
    std::string wide;
    for (const char c : secret) wide += std::string{c, '\0'};
    for (const std::string_view form : {secret, std::string_view(wide)}) {
        for (std::size_t at = memory.find(form); at != std::string_view::npos; at = memory.find(form, at + 1)) {
            std::fprintf(stderr, "%.*s%s at 0x%zx\n", static_cast<int>(hex.size() < 16 ? hex.size() : 16), hex.data(),
                         form.size() == secret.size() ? "" : " (UTF-16)", at);
        }
    }
}

}  // namespace

int main(int argc, char** argv) {
    int first = 1;
    const bool where = argc > 1 && std::strcmp(argv[1], "--where") == 0;
    if (where) ++first;
    if (argc < first + 2) {
        std::fprintf(stderr, "usage: count-copies [--where] FILE HEX...\n");
        return 2;
    }
    const int fd = ::open(argv[first], O_RDONLY | O_CLOEXEC);
    struct stat status {};
    if (fd < 0 || ::fstat(fd, &status) != 0 || status.st_size == 0) {
        std::fprintf(stderr, "count-copies: cannot read %s\n", argv[first]);
        return 1;
    }
    const auto size = static_cast<std::size_t>(status.st_size);
    void* mapped = ::mmap(nullptr, size, PROT_READ, MAP_PRIVATE, fd, 0);
    ::close(fd);
    if (mapped == MAP_FAILED) {
        std::fprintf(stderr, "count-copies: cannot map %s\n", argv[first]);
        return 1;
    }
    const std::string_view memory(static_cast<const char*>(mapped), size);
    for (int i = first + 1; i < argc; ++i) {
        const std::optional<std::string> secret = fromHex(argv[i]);
        if (!secret) {
            std::fprintf(stderr, "count-copies: not hexadecimal: %s\n", argv[i]);
            return 2;
        }
        const orrindel::fixtures::CopyCounts counts = orrindel::fixtures::countCopies(memory, *secret);
        std::printf("%zu %zu %zu\n", counts.plain, counts.utf16, counts.spread);
        if (where) printOffsets(memory, *secret, argv[i]);
    }
    ::munmap(mapped, size);
    return 0;
}
