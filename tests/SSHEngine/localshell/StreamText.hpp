#pragma once

#include <SSHEngine/AsyncStream.hpp>
#include <VaultCore/Bytes.hpp>

#include <chrono>
#include <condition_variable>
#include <cstddef>
#include <memory>
#include <mutex>
#include <string>
#include <string_view>
#include <vector>

namespace orrindel::testing {

// Takes everything a terminal's output stream yields as it arrives, so a test
// can wait for a text or for the end. The limits only guard against a hang.
class StreamText {
public:
    explicit StreamText(const std::shared_ptr<AsyncStream<Bytes>>& stream);

    // True once `needle` has arrived at or after offset `from`.
    bool waitFor(std::string_view needle, std::chrono::milliseconds limit = std::chrono::seconds(10),
                 std::size_t from = 0) const;
    // True once the stream has finished.
    bool waitForEnd(std::chrono::milliseconds limit = std::chrono::seconds(10)) const;

    std::string text() const;
    std::vector<std::size_t> elementSizes() const;
    // How many times the stream reported its end.
    int endCount() const;

private:
    struct State {
        std::mutex mutex;
        std::condition_variable changed;
        std::string text;
        std::vector<std::size_t> sizes;
        int ends = 0;
    };

    std::shared_ptr<State> state_ = std::make_shared<State>();
};

}  // namespace orrindel::testing
