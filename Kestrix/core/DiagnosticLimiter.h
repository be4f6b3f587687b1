#pragma once

#include "Kestrix/core/RateLimiter.h"

namespace kestrix {

// How many diagnostic lines a terminal writes to standard output. Most of them are set off by what
// a host sends (an attribute or a request the terminal does not know), and a host that sends such
// bytes without end would otherwise fill the log of the user's session at the rate of the stream.
// A burst goes through at once, as a program that tries a few unknown sequences sets off; after
// that, a few lines a second.
class DiagnosticLimiter : public RateLimiter {
public:
    static constexpr double burst = 32;
    static constexpr double perSecond = 8;

    DiagnosticLimiter()
        : RateLimiter(burst, perSecond)
    {
    }

    using RateLimiter::allows;
    // Whether a line may be written now; one that may is counted.
    bool allows() { return allows(Clock::now()); }
};

} // namespace kestrix
