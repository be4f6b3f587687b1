#pragma once

#include <algorithm>
#include <chrono>
#include <optional>

namespace kestrix {

// How many diagnostic lines a terminal writes to standard output. Most of them are set off by what
// a host sends (an attribute or a request the terminal does not know), and a host that sends such
// bytes without end would otherwise fill the log of the user's session at the rate of the stream.
// A burst goes through at once, as a program that tries a few unknown sequences sets off; after
// that, a few lines a second.
class DiagnosticLimiter {
public:
    using Clock = std::chrono::steady_clock;

    static constexpr double burst = 32;
    static constexpr double perSecond = 8;

    // Whether a line may be written now; one that may is counted.
    bool allows() { return allows(Clock::now()); }
    bool allows(Clock::time_point now)
    {
        // A clock that goes back grants nothing, and the time counted from stays where it was.
        if (!last_) {
            last_ = now;
        }
        if (now > *last_) {
            const std::chrono::duration<double> elapsed = now - *last_;
            allowance_ = std::min(burst, allowance_ + elapsed.count() * perSecond);
            last_ = now;
        }
        if (allowance_ < 1) {
            return false;
        }
        allowance_ -= 1;
        return true;
    }

private:
    double allowance_ = burst;
    std::optional<Clock::time_point> last_;
};

} // namespace kestrix
