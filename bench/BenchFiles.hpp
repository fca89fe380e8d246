#pragma once

// What the transfer benchmarks share: a payload size from the environment,
// random files written and compared a block at a time (never held whole),
// this process's memory figures, and a connected loopback pair.

#include <tests/SSHEngine/support/SSHTestSupport.hpp>

#include <arpa/inet.h>
#include <netinet/in.h>
#include <sys/socket.h>
#include <unistd.h>

#include <algorithm>
#include <chrono>
#include <cstdint>
#include <cstdlib>
#include <cstring>
#include <filesystem>
#include <fstream>
#include <random>
#include <stdexcept>
#include <string>
#include <utility>
#include <vector>

namespace orrindel::bench {

// The payload in bytes: `variable` in MiB when set, else `defaultMiB`.
inline std::uint64_t payloadBytes(const char* variable, std::uint64_t defaultMiB)
{
    const char* mib = std::getenv(variable);
    const std::uint64_t count = mib ? std::strtoull(mib, nullptr, 10) : defaultMiB;
    return std::max<std::uint64_t>(count, 1) << 20;
}

inline double secondsSince(std::chrono::steady_clock::time_point start)
{
    return std::chrono::duration<double>(std::chrono::steady_clock::now() - start).count();
}

inline void writeRandomFile(const std::filesystem::path& path, std::uint64_t size, std::uint64_t seed)
{
    std::mt19937_64 random(seed);
    std::vector<std::uint64_t> block(1 << 17);
    std::ofstream out(path, std::ios::binary | std::ios::trunc);
    for (std::uint64_t written = 0; written < size;) {
        for (auto& word : block) word = random();
        const auto count = std::min<std::uint64_t>(block.size() * sizeof(std::uint64_t), size - written);
        out.write(reinterpret_cast<const char*>(block.data()), static_cast<std::streamsize>(count));
        written += count;
    }
    if (!out) throw std::runtime_error("could not write " + path.string());
}

inline void expectSameFiles(const std::filesystem::path& a, const std::filesystem::path& b)
{
    std::ifstream left(a, std::ios::binary);
    std::ifstream right(b, std::ios::binary);
    std::vector<char> x(1 << 20);
    std::vector<char> y(1 << 20);
    for (;;) {
        left.read(x.data(), static_cast<std::streamsize>(x.size()));
        right.read(y.data(), static_cast<std::streamsize>(y.size()));
        if (left.gcount() != right.gcount() ||
            std::memcmp(x.data(), y.data(), static_cast<std::size_t>(left.gcount())) != 0) {
            throw std::runtime_error(a.string() + " and " + b.string() + " differ");
        }
        if (!left) return;
    }
}

// VmRSS or VmHWM of this process, in bytes.
inline std::uint64_t memoryFigure(const std::string& field)
{
    std::ifstream status("/proc/self/status");
    for (std::string line; std::getline(status, line);) {
        if (line.rfind(field + ":", 0) == 0) return std::strtoull(line.c_str() + field.size() + 1, nullptr, 10) * 1024;
    }
    return 0;
}

// A connected TCP pair on loopback: {client end, accepted end}.
inline std::pair<int, int> loopbackPair()
{
    const int listener = ::socket(AF_INET, SOCK_STREAM | SOCK_CLOEXEC, 0);
    sockaddr_in address{};
    address.sin_family = AF_INET;
    address.sin_addr.s_addr = htonl(INADDR_LOOPBACK);
    socklen_t length = sizeof address;
    if (::bind(listener, reinterpret_cast<sockaddr*>(&address), sizeof address) != 0 || ::listen(listener, 1) != 0 ||
        ::getsockname(listener, reinterpret_cast<sockaddr*>(&address), &length) != 0) {
        ::close(listener);
        throw std::runtime_error("loopback listener");
    }
    const int client = testing::connectLoopback(ntohs(address.sin_port));
    const int accepted = ::accept4(listener, nullptr, nullptr, SOCK_CLOEXEC);
    ::close(listener);
    return {client, accepted};
}

}  // namespace orrindel::bench
