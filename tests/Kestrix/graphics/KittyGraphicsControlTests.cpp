/*
 * Tests the parser that splits a kitty graphics control string into a KittyGraphicsControl and a
 * payload. Each test passes text through the local parse helper and checks the resulting fields.
 * The cases cover the defaults, where the payload begins, the range and sign rules for numbers,
 * exact single-letter keys where the last pair wins, keys whose value is a character, the link
 * between "m" and the direct medium, and pairs with non-ASCII bytes being dropped.
 */
#include "Kestrix/graphics/KittyGraphicsControl.h"

#include <gtest/gtest.h>
#include <string>
#include <string_view>

namespace kestrix {
namespace {

// The cast only relabels the characters as uint8_t. The payload comes back as a std::string so the
// tests can compare it with literals.
std::pair<KittyGraphicsControl, std::string> parse(std::string_view text)
{
    const auto [control, payload] =
        parseKittyGraphicsControl({reinterpret_cast<const uint8_t *>(text.data()), text.size()});
    return {control, std::string(payload.begin(), payload.end())};
}

TEST(KittyGraphicsControl, EmptyInputGivesTheDefaults)
{
    const auto [control, payload] = parse("");
    // An empty string compares equal to a default-constructed control, so the three values below
    // are the defaults that every other test falls back to.
    EXPECT_EQ(control, KittyGraphicsControl{});
    EXPECT_EQ(control.action, 't');
    EXPECT_EQ(control.format, 32);
    EXPECT_EQ(control.transmission, 'd');
    EXPECT_EQ(payload, "");
}

TEST(KittyGraphicsControl, PayloadIsEverythingAfterTheFirstSemicolon)
{
    struct Case {
        std::string_view input;
        std::string payload;
        std::optional<uint32_t> imageId;
    };
    // "i=5" has no semicolon, so its payload is empty. "a;XYZ" still splits at the semicolon even
    // though its one key has no "=".
    const Case cases[] = {
        {"a=T,f=100,i=7;iVBORw0KGgo=", "iVBORw0KGgo=", 7},
        {"i=5;", "", 5},
        {"i=5", "", 5},
        {"a=t;AB;CD", "AB;CD", std::nullopt},
        {"a;XYZ", "XYZ", std::nullopt},
    };
    for (const Case &each : cases) {
        const auto [control, payload] = parse(each.input);
        EXPECT_EQ(payload, each.payload) << each.input;
        EXPECT_EQ(control.imageId, each.imageId) << each.input;
    }
}

TEST(KittyGraphicsControl, NumbersOutsideTheirFormKeepTheDefault)
{
    struct Case {
        std::string_view input;
        std::optional<uint32_t> imageId;
        int64_t width;
        int64_t zIndex;
    };
    // imageId takes 1 to 4294967295 with an optional "+", and anything else leaves it unset. Width
    // and z-index are int64_t and allow one sign. A blank, a suffix, a hex prefix, a second sign
    // or an overflow keeps them at 0.
    const Case cases[] = {
        {"i=0", std::nullopt, 0, 0},
        {"i=4294967295", 4294967295u, 0, 0},
        {"i=4294967296", std::nullopt, 0, 0},
        {"i=+12", 12, 0, 0},
        {"i=-3", std::nullopt, 0, 0},
        {"i=", std::nullopt, 0, 0},
        {"z=-1", std::nullopt, 0, -1},
        {"s=+10", std::nullopt, 10, 0},
        {"s= 10", std::nullopt, 0, 0},
        {"s=10px", std::nullopt, 0, 0},
        {"s=0x10", std::nullopt, 0, 0},
        {"s=-", std::nullopt, 0, 0},
        {"s=+-4", std::nullopt, 0, 0},
        {"s=9223372036854775807", std::nullopt, INT64_MAX, 0},
        {"s=9223372036854775808", std::nullopt, 0, 0},
        {"z=-9223372036854775808", std::nullopt, 0, INT64_MIN},
    };
    for (const Case &each : cases) {
        const KittyGraphicsControl control = parse(each.input).first;
        EXPECT_EQ(control.imageId, each.imageId) << each.input;
        EXPECT_EQ(control.width, each.width) << each.input;
        EXPECT_EQ(control.zIndex, each.zIndex) << each.input;
    }
}

TEST(KittyGraphicsControl, KeysAreExactAndTheLastPairWins)
{
    // f=100 is overwritten by f=24, "I" and "i" set different fields, and "ab", "=6", the empty
    // pair and the trailing comma are all skipped.
    const KittyGraphicsControl control = parse("f=100,f=24,I=3,i=4,ab=5,=6,,p=2,").first;
    EXPECT_EQ(control.format, 24);
    EXPECT_EQ(control.imageNumber, 3u);
    EXPECT_EQ(control.imageId, 4u);
    EXPECT_EQ(control.placementId, 2u);
    EXPECT_EQ(control.action, 't');
}

TEST(KittyGraphicsControl, KeysThatOnlyLookLikeOneChangeNothing)
{
    // Each names no key: longer keys that start with one, a key in the other case, keys with
    // blanks, a pair without its "=".
    const std::string_view lookalikes[] = {
        "ab=5", "id=9", "aa=q", "ff=24", "f24=1", "i9=9", "F=24", "A=q", " a=q", "a =q", "a:q", "aq",
    };
    for (const std::string_view pair : lookalikes) {
        EXPECT_EQ(parse(pair).first, KittyGraphicsControl{}) << pair;
    }
}

TEST(KittyGraphicsControl, CharacterKeysTakeTheFirstCharacter)
{
    EXPECT_EQ(parse("a=query").first.action, 'q');
    // An empty value leaves the default in place: 't' for the action and no compression.
    EXPECT_EQ(parse("a=").first.action, 't');
    EXPECT_EQ(parse("o=").first.compression, std::nullopt);
    EXPECT_EQ(parse("o=z").first.compression, 'z');
    EXPECT_EQ(parse("d=A").first.deleteMode, 'A');
}

TEST(KittyGraphicsControl, MoreCountsOnlyForTheDirectMedium)
{
    // With t=f the m=1 is ignored. With no "t" at all, the default medium 'd' applies and m
    // counts.
    EXPECT_EQ(parse("t=f,m=1").first.more, 0);
    EXPECT_EQ(parse("m=1").first.more, 1);
    EXPECT_EQ(parse("t=d,m=1").first.more, 1);
}

TEST(KittyGraphicsControl, PairsWithBytesOutsideAsciiAreDropped)
{
    // The bytes after "f=10" are above 0x7F, so that whole pair is dropped and the earlier f=24
    // stands. Parsing then carries on to i=3.
    const KittyGraphicsControl control = parse("f=24,f=10\xc3\xa9,a=\xff,i=3").first;
    EXPECT_EQ(control.format, 24);
    EXPECT_EQ(control.action, 't');
    EXPECT_EQ(control.imageId, 3u);
}

} // namespace
} // namespace kestrix
