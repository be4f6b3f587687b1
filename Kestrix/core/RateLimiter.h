#pragma once

#include <algorithm>
#include <chrono>
#include <optional>

namespace kestrix {

// A token bucket for things a host sets off that cost the user something each time (a log line, a
// ring of the bell): a burst goes through at once, after that a steady few a second, and the rest
// is dropped. A host that sends the trigger without end then costs no more than the rate.
class RateLimiter {
public:
    using Clock = std::chrono::steady_clock;

    constexpr RateLimiter(double burst, double perSecond)
        : burst_(burst)
        , perSecond_(perSecond)
        , allowance_(burst)
    {
    }

    // Whether one more may go through at `now`; one that may is counted.
    bool allows(Clock::time_point now)
    {
        // A clock that goes back grants nothing, and the time counted from stays where it was.
        if (!last_) {
            last_ = now;
        }
        if (now > *last_) {
            const std::chrono::duration<double> elapsed = now - *last_;
            allowance_ = std::min(burst_, allowance_ + elapsed.count() * perSecond_);
            last_ = now;
        }
        if (allowance_ < 1) {
            return false;
        }
        allowance_ -= 1;
        return true;
    }

private:
    double burst_;
    double perSecond_;
    double allowance_;
    std::optional<Clock::time_point> last_;
};

} // namespace kestrix
