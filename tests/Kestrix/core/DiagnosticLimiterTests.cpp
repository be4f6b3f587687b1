/*
 * Tests the diagnostic rate limit by asking many times at chosen instants: the full burst first,
 * nothing moments later, perSecond after a second, only the burst after a long pause, and nothing
 * when the clock steps back.
 */
#include "Kestrix/core/DiagnosticLimiter.h"

#include <gtest/gtest.h>

using namespace kestrix;

namespace {

using Clock = DiagnosticLimiter::Clock;

// Asks `asked` times at one instant and counts the grants, so with 1000 asks the count shows the
// whole allowance at `now`.
int allowedAt(DiagnosticLimiter &limiter, Clock::time_point now, int asked)
{
    int allowed = 0;
    for (int i = 0; i < asked; ++i) {
        allowed += limiter.allows(now) ? 1 : 0;
    }
    return allowed;
}

} // namespace

TEST(DiagnosticLimiter, LetsABurstThroughThenAFewLinesASecond)
{
    DiagnosticLimiter limiter;
    const Clock::time_point start{};
    const int burst = static_cast<int>(DiagnosticLimiter::burst);
    const int perSecond = static_cast<int>(DiagnosticLimiter::perSecond);
    EXPECT_EQ(allowedAt(limiter, start, 1000), burst);
    EXPECT_EQ(allowedAt(limiter, start + std::chrono::milliseconds(10), 1000), 0);
    EXPECT_EQ(allowedAt(limiter, start + std::chrono::seconds(1), 1000), perSecond);
    // A quiet spell refills the burst, and no more than it.
    EXPECT_EQ(allowedAt(limiter, start + std::chrono::hours(1), 1000), burst);
}

TEST(DiagnosticLimiter, AClockThatGoesBackGrantsNothing)
{
    DiagnosticLimiter limiter;
    const Clock::time_point later = Clock::time_point{} + std::chrono::seconds(100);
    allowedAt(limiter, later, 1000);
    EXPECT_EQ(allowedAt(limiter, later - std::chrono::seconds(50), 1000), 0);
    // Half a second past `later` grants half of perSecond, so the step back did not move the time
    // the limiter counts from.
    EXPECT_EQ(allowedAt(limiter, later + std::chrono::milliseconds(500), 1000),
              static_cast<int>(DiagnosticLimiter::perSecond) / 2);
}
