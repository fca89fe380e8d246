#pragma once

#include <VaultCore/BiometricAuthenticator.hpp>

#include <deque>
#include <stdexcept>
#include <string>
#include <utility>
#include <vector>

namespace orrindel::test {

// A biometric backend the test drives: it reports `available` and holds each
// evaluation until the test answers it.
class FakeBiometricAuthenticator final : public BiometricAuthenticator {
public:
    bool available = true;
    std::vector<std::string> reasons;  // of every evaluation, in order

    bool canEvaluate() const override { return available; }

    void evaluate(std::string reason, Completion completion) override {
        reasons.push_back(std::move(reason));
        pending_.push_back(std::move(completion));
    }

    std::size_t pendingCount() const noexcept { return pending_.size(); }

    // Answers the oldest evaluation still waiting.
    void answer(bool passed) {
        if (pending_.empty()) throw std::logic_error("no evaluation is waiting");
        Completion completion = std::move(pending_.front());
        pending_.pop_front();
        completion(passed ? std::optional<BiometricToken>(passedToken()) : std::nullopt);
    }

    // A token as a passed check would give, for code under test that needs one.
    static BiometricToken token() { return passedToken(); }

private:
    std::deque<Completion> pending_;
};

}  // namespace orrindel::test
