/*
 * Tests the Base64 codec through three decoders: a strict one-pass decode that accepts only padded
 * text made of the standard alphabet, a lenient decode that skips bytes outside the alphabet, and
 * a piecewise Base64Decoder that is fed with append and closed with finish. Encoding is checked
 * against fixed pairs, and each pair is round-tripped through the strict decoder. A seeded random
 * comparison then ties the strict decoder to the piecewise one.
 */
#include "Kestrix/model/Base64.h"

#include <algorithm>
#include <gtest/gtest.h>
#include <random>
#include <string>

namespace kestrix {
namespace {

// Views the string's bytes in place without copying, so the span is valid only while the string
// lives.
std::span<const uint8_t> bytesOf(const std::string &text)
{
    return {reinterpret_cast<const uint8_t *>(text.data()), text.size()};
}

// Strict-decodes the text and returns the bytes as a string, or nullopt when the decoder rejects
// the text, so cases can be compared with plain expected strings.
std::optional<std::string> decodedText(const std::string &text)
{
    const std::optional<std::vector<uint8_t>> bytes = Base64::decode(bytesOf(text));
    if (!bytes) {
        return std::nullopt;
    }
    return std::string(bytes->begin(), bytes->end());
}

TEST(Base64, EncodesWithPadding)
{
    // Each pair covers one tail length: one input byte ends in two '=' and two bytes end in one
    // '='. The last pair has high-bit bytes and an embedded zero, which is why its std::string is
    // built with an explicit length of 3.
    const std::pair<std::string, std::string> cases[] = {
        {"", ""},        {"f", "Zg=="},        {"fo", "Zm8="},
        {"foo", "Zm9v"}, {"foob", "Zm9vYg=="}, {std::string("\xff\xfe\x00", 3), "//4A"},
    };
    for (const auto &[plain, encoded] : cases) {
        EXPECT_EQ(Base64::encode(bytesOf(plain)), encoded);
        EXPECT_EQ(decodedText(encoded), plain) << encoded;
    }
}

TEST(Base64, DecodingRejectsAnythingButTheStrictForm)
{
    // Each text fails for one reason: a length that is not a multiple of four, misplaced or excess
    // padding, padding followed by a further group, whitespace, or a byte outside the standard
    // alphabet.
    for (const char *invalid : {"Zg", "Zg=", "Zm9", "Z===", "====", "Zg==Zg==", "Zm 9v", "Zm9v\n", "Zm-v",
                                "Zm_v", "Zm9\xc3\xa9", "Z=9v", "Zm-=", "Z-=="}) {
        EXPECT_EQ(Base64::decode(bytesOf(invalid)), std::nullopt) << invalid;
    }
}

// The strict decoder's one pass against the piecewise decoder, which takes a byte at a time: on
// texts made only of the alphabet and "=" both accept the same texts and give the same bytes.
TEST(Base64, StrictDecodingAgreesWithThePiecewiseDecoderOnTextsOfTheAlphabet)
{
    const std::string characters = "ABCDEFGHIJKLMNOPQRSTUVWXYZabcdefghijklmnopqrstuvwxyz0123456789+/=";
    // The fixed seed makes the sequence, and so any failure, reproducible.
    std::mt19937 random(74);
    int accepted = 0;
    for (int round = 0; round < 20000; ++round) {
        // Lengths are multiples of four from 0 to 20, so a text mostly fails through where '='
        // falls rather than through its length.
        std::string text(size_t(random() % 6) * 4, 'A');
        for (char &character : text) {
            // Mostly letters, "=" now and then, and a run of "=" at the end half the time.
            character = characters[random() % (random() % 8 == 0 ? characters.size() : 64)];
        }
        if (!text.empty() && random() % 2 == 0) {
            // Overwrites the last one or two characters with '='.
            std::fill(text.end() - 1 - long(random() % 2), text.end(), '=');
        }
        Base64Decoder piecewise;
        std::vector<uint8_t> expected;
        // append is evaluated first, so finish runs only when append accepted; a rejection there
        // makes the text count as malformed.
        const bool wellFormed = piecewise.append(bytesOf(text), expected) && piecewise.finish();
        const std::optional<std::vector<uint8_t>> decoded = Base64::decode(bytesOf(text));
        ASSERT_EQ(decoded.has_value(), wellFormed) << text;
        if (decoded) {
            EXPECT_EQ(*decoded, expected) << text;
            ++accepted;
        }
    }
    // Guards against a generator that yields almost only malformed text, which would make the
    // agreement check say little.
    EXPECT_GT(accepted, 1000);
}

TEST(Base64, LenientDecodingSkipsBytesOutsideTheAlphabet)
{
    // Newlines, spaces, a space inside the padding and non-alphabet bytes are all dropped. A wrong
    // count of alphabet characters, or padding followed by more text, is still rejected.
    const std::pair<std::string, std::optional<std::string>> cases[] = {
        {"Zm9v\nYmFy", "foobar"}, {"Zm 9v\r\nYg= =", "foob"}, {"Z\xc3\xa9m8=", "fo"},
        {"Zm9", std::nullopt},    {"Zg==Zg==", std::nullopt}, {"Z===", std::nullopt},
    };
    for (const auto &[text, expected] : cases) {
        const std::optional<std::vector<uint8_t>> bytes = Base64::decodeIgnoringUnknown(bytesOf(text));
        const std::optional<std::string> decoded =
            bytes ? std::optional<std::string>(std::string(bytes->begin(), bytes->end())) : std::nullopt;
        EXPECT_EQ(decoded, expected) << text;
    }
}

TEST(Base64, PiecesDecodeOneAfterAnotherEachMayEndInPadding)
{
    // Padding may end each piece ("Zm8=" twice) and may be split across pieces ("Zg=" then "=").
    // Padding followed by more text inside one piece, or a text left short at finish, is rejected.
    const std::pair<std::vector<std::string>, std::optional<std::string>> cases[] = {
        {{"Zm8=", "Zm8="}, "fofo"},         {{"Zm", "9v", "Yg=="}, "foob"},   {{"Zg=", "=", "Zg=="}, "ff"},
        {{"Zm9v\n", "Y", "mFy"}, "foobar"}, {{"Zg==Zg=="}, std::nullopt},     {{"Zm9", ""}, std::nullopt},
        {{"Z", "==="}, std::nullopt},       {{"====", "Zg=="}, std::nullopt},
    };
    for (const auto &[pieces, expected] : cases) {
        Base64Decoder decoder;
        std::vector<uint8_t> bytes;
        bool isWellFormed = true;
        for (const std::string &piece : pieces) {
            // append sits on the left of &&, so every piece is still fed after an earlier one
            // failed, while the failure sticks in isWellFormed.
            isWellFormed = decoder.append(bytesOf(piece), bytes) && isWellFormed;
        }
        isWellFormed = isWellFormed && decoder.finish();
        const std::optional<std::string> decoded =
            isWellFormed ? std::optional<std::string>(std::string(bytes.begin(), bytes.end())) : std::nullopt;
        EXPECT_EQ(decoded, expected) << pieces.front();
    }
}

} // namespace
} // namespace kestrix
