/*
 * Replaces a file by filling a hidden temporary file beside it, flushing that to disk, renaming it
 * over the target and then flushing the folder. A temporary file that never reaches its rename is
 * unlinked by its destructor, or by the later cleanup if the process died first. The cleanup
 * recognises leftovers by the name pattern used to create them, so both must change together.
 */
#include <VaultCore/AtomicFile.hpp>

#include <algorithm>
#include <cctype>
#include <cerrno>
#include <cstdio>
#include <string>
#include <system_error>

#include <fcntl.h>
#include <sys/stat.h>
#include <unistd.h>

namespace orrindel {

namespace {

[[noreturn]] void throwErrno(int error, const std::string& what) {
    throw std::system_error(error, std::generic_category(), what);
}

// Owns the temporary file until it has been renamed into place.
constexpr std::string_view temporaryPattern = "XXXXXX";

// The file a temporary name "." + name + ".XXXXXX" was made for; empty for
// any other name.
std::string_view temporaryTarget(std::string_view name) {
    // The tail is the dot and six characters, 7 in all. For ".vault.aB3xY9", 13 long, the dot is
    // at index 6 and the 5 characters from index 1 give "vault".
    const std::size_t tail = 1 + temporaryPattern.size();
    if (name.size() < 1 + 1 + tail || name.front() != '.' || name[name.size() - tail] != '.') return {};
    const std::string_view unique = name.substr(name.size() - temporaryPattern.size());
    const bool made = std::all_of(unique.begin(), unique.end(),
                                  [](char c) { return std::isalnum(static_cast<unsigned char>(c)) != 0; });
    return made ? name.substr(1, name.size() - 1 - tail) : std::string_view{};
}

class TemporaryFile {
public:
    explicit TemporaryFile(const std::filesystem::path& folder, const std::string& baseName)
        : name_((folder / ("." + baseName + "." + std::string(temporaryPattern))).string()) {
        // mkostemp creates the file 0600 under a name nobody else holds.
        fd_ = ::mkostemp(name_.data(), O_CLOEXEC);
        if (fd_ < 0) {
            throwErrno(errno, "create temporary file in " + folder.string());
        }
    }
    TemporaryFile(const TemporaryFile&) = delete;
    TemporaryFile& operator=(const TemporaryFile&) = delete;

    ~TemporaryFile() {
        if (fd_ >= 0) ::close(fd_);
        if (!renamed_) ::unlink(name_.c_str());
    }

    void write(ByteView contents) {
        // The umask can take bits from the mode given at creation; fchmod is not subject to it.
        if (::fchmod(fd_, S_IRUSR | S_IWUSR) != 0) throwErrno(errno, "chmod " + name_);
        std::size_t done = 0;
        while (done < contents.size()) {
            // A write may take only part: if 6 of 10 bytes go out, the next round sends 4 from
            // offset 6. An interrupted call is simply repeated.
            const ssize_t n = ::write(fd_, contents.data() + done, contents.size() - done);
            if (n < 0) {
                if (errno == EINTR) continue;
                throwErrno(errno, "write " + name_);
            }
            done += static_cast<std::size_t>(n);
        }
        // Must come before the rename, or a crash could leave the final name pointing at
        // incomplete contents.
        if (::fsync(fd_) != 0) throwErrno(errno, "fsync " + name_);
        const int closed = ::close(fd_);
        // Cleared even when close failed, so the destructor does not close a descriptor number
        // that may since have been reused.
        fd_ = -1;
        if (closed != 0) throwErrno(errno, "close " + name_);
    }

    void renameTo(const std::filesystem::path& path) {
        if (::rename(name_.c_str(), path.c_str()) != 0) throwErrno(errno, "rename to " + path.string());
        renamed_ = true;
    }

private:
    std::string name_;
    int fd_ = -1;
    bool renamed_ = false;
};

void syncFolder(const std::filesystem::path& folder) {
    const int fd = ::open(folder.c_str(), O_RDONLY | O_DIRECTORY | O_CLOEXEC);
    if (fd < 0) throwErrno(errno, "open " + folder.string());
    const int result = ::fsync(fd);
    // Saved now because the close below may overwrite errno.
    const int error = errno;
    ::close(fd);
    if (result != 0) throwErrno(error, "fsync " + folder.string());
}

}  // namespace

void writePrivateFileAtomically(const std::filesystem::path& path, ByteView contents) {
    // A bare file name has no parent, so the current folder is used. The temporary file shares the
    // target's folder because rename cannot cross file systems.
    const std::filesystem::path folder = path.has_parent_path() ? path.parent_path() : std::filesystem::path(".");
    TemporaryFile temporary(folder, path.filename().string());
    temporary.write(contents);
    temporary.renameTo(path);
    syncFolder(folder);
}

void removeUnfinishedWrites(const std::filesystem::path& folder,
                            const std::function<bool(std::string_view name)>& isTarget) noexcept {
    try {
        std::error_code error;
        for (std::filesystem::directory_iterator entry(folder, error), end; !error && entry != end;
             entry.increment(error)) {
            const std::string name = entry->path().filename().string();
            // This view points into name, which must outlive it.
            const std::string_view target = temporaryTarget(name);
            if (target.empty() || !isTarget(target)) continue;
            std::error_code kindError;
            // symlink_status does not follow links, so a link with a matching name is left alone,
            // as is an entry whose status cannot be read.
            if (entry->symlink_status(kindError).type() != std::filesystem::file_type::regular) continue;
            std::filesystem::remove(entry->path(), kindError);
        }
    } catch (...) {
        // Housekeeping: a folder that cannot be read keeps its leftovers.
    }
}

}  // namespace orrindel
