/*
 * These tests cover PlacedImageLedger, which sums bytes and stripes entered under each placement.
 * Given totals to keep, it names the newest placement that must go, along with all older ones, for
 * the rest to fit. Placements are dropped in the order beginPlacement created them.
 */
#include "Kestrix/rendering/PlacedImageLedger.h"

#include <gtest/gtest.h>

namespace kestrix {
namespace {

TEST(PlacedImageLedger, CountsStripesWhileTheyLiveAndNamesTheOldestPlacementsToDrop)
{
    PlacedImageLedger ledger;
    const uint64_t first = ledger.beginPlacement();
    const uint64_t second = ledger.beginPlacement();
    const uint64_t third = ledger.beginPlacement();
    ledger.enter(first, 100);
    ledger.enter(first, 100);
    ledger.enter(second, 300);
    ledger.enter(third, 50);
    EXPECT_EQ(ledger.totals().bytes, 550);
    EXPECT_EQ(ledger.totals().stripes, 4);

    struct Case {
        PlacedImageLedger::Totals kept;
        std::optional<uint64_t> newestToDrop;
    };
    // With 550 bytes and 4 stripes, keeping 349 bytes drops first (200) and second (300), leaving
    // 50, so second is named.
    const Case cases[] = {
        {{550, 4}, std::nullopt}, {{549, 4}, first},  {{350, 4}, first}, {{349, 4}, second},
        {{550, 2}, first},        {{550, 1}, second}, {{0, 0}, third},
    };
    for (const Case &each : cases) {
        SCOPED_TRACE(::testing::Message()
                     << each.kept.bytes << " bytes, " << each.kept.stripes << " stripes");
        EXPECT_EQ(ledger.newestToDropKeeping(each.kept), each.newestToDrop);
    }

    // A placement whose stripes have all gone is no longer named; a stranger's leaving changes nothing.
    ledger.leave(first, 100);
    ledger.leave(first, 100);
    // An id the ledger never handed out leaves the totals as they were.
    ledger.leave(first + 100, 999);
    EXPECT_EQ(ledger.totals().bytes, 350);
    EXPECT_EQ(ledger.totals().stripes, 2);
    // With first gone, dropping second (300 bytes, 1 stripe) leaves 50 bytes and 1 stripe.
    EXPECT_EQ(ledger.newestToDropKeeping({300, 2}), second);
}

} // namespace
} // namespace kestrix
