#pragma once

#include <atomic>
#include <cstdint>
#include <string>
#include <thread>

namespace orrindel::testing {

// A minimal HTTP/1.0 responder on a free loopback port (IPv4 127.0.0.1 or
// IPv6 ::1): reads a request head, answers `body`, closes.
class HttpResponder {
public:
    HttpResponder(int family, std::string body);
    HttpResponder(const HttpResponder&) = delete;
    HttpResponder& operator=(const HttpResponder&) = delete;
    ~HttpResponder();

    std::uint16_t port() const noexcept { return port_; }
    int served() const noexcept { return served_; }

private:
    void serve();

    std::string body_;
    int listener_ = -1;
    std::uint16_t port_ = 0;
    std::atomic<int> served_{0};
    std::atomic<bool> stopping_{false};
    std::thread thread_;
};

}  // namespace orrindel::testing
