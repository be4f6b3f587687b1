#include "Kestrix/core/ClusterLookahead.h"
#include "Kestrix/core/MarkedLetterCodes.h"
#include "Kestrix/core/ScalarProperties.h"
#include "Kestrix/model/CharData.h"
#include "Kestrix/model/ClusterTable.h"
#include "Kestrix/model/Utf8.h"
#include "TerminalTestSupport.h"
#include "tests/support/PrintedState.h"

#include <gtest/gtest.h>

#include <set>
#include <string>

using namespace kestrix;

namespace {

std::string markedLetterText(char letter, std::initializer_list<uint32_t> marks)
{
    std::string text(1, letter);
    for (const uint32_t mark : marks) {
        utf8::append(text, mark);
    }
    return text;
}

std::string spelling(int32_t code)
{
    std::string text;
    markedLetter::appendText(text, code);
    return text;
}

} // namespace

TEST(MarkedLetterCodes, EveryLetterWithOneOrTwoMarksOfTheBlockHasACodeOfItsOwnThatSpellsIt)
{
    std::set<int32_t> codes;
    for (char letter = 0x20; letter <= 0x7E; ++letter) {
        for (uint32_t first = 0x300; first <= 0x36F; ++first) {
            for (uint32_t second = 0x2FF; second <= 0x36F; ++second) {
                const std::string text = second == 0x2FF ? markedLetterText(letter, {first})
                                                         : markedLetterText(letter, {first, second});
                const int32_t code = markedLetter::codeOfText(text);
                ASSERT_TRUE(markedLetter::isMarkedLetterCode(code)) << text;
                ASSERT_LE(code, CharData::maximumCode);
                ASSERT_EQ(spelling(code), text);
                // The cluster table's key of the text holds the same word.
                ASSERT_EQ(markedLetter::codeOfWord(ClusterTable::keyOf(text).word), code) << text;
                codes.insert(code);
            }
        }
    }
    EXPECT_EQ(codes.size(), size_t{95} * 112 * 113);
}

TEST(MarkedLetterCodes, AnyOtherTextHasNone)
{
    const std::string cases[] = {
        "",
        "a",
        "\u00e9",
        // A mark outside the block, a letter of its next block, a third mark, a control or a letter
        // beyond ASCII under the marks, a mark alone, a byte after the marks.
        markedLetterText('a', {0x483}),
        markedLetterText('a', {0x370}),
        markedLetterText('a', {0x301, 0x2FF}),
        markedLetterText('a', {0x301, 0x302, 0x303}),
        markedLetterText('\x1f', {0x301}),
        markedLetterText('\x7f', {0x301}),
        "\u0438\u0306",
        "\u0301\u0302",
        markedLetterText('a', {0x301}) + "b",
        markedLetterText('a', {0x301}) + std::string(2, '\0'),
        markedLetterText('a', {0x301}) + std::string(1, '\0') + "\x81",
        // A mark's bytes cut or malformed.
        "a\xcc",
        "a\xcc\xc1",
        "a\xcc\x81\xcc",
        "a\xce\x81",
    };
    for (const std::string &text : cases) {
        EXPECT_EQ(markedLetter::codeOfText(text), 0) << ::testing::PrintToString(text);
        if (ClusterTable::keyOf(text).word != 0) {
            EXPECT_EQ(markedLetter::codeOfWord(ClusterTable::keyOf(text).word), 0)
                << ::testing::PrintToString(text);
        }
    }
}

// The print path joins these marks by their bytes alone: every one of them must be a mark that the
// general rules join to a letter without changing its width.
TEST(MarkedLetterCodes, EveryMarkOfTheBlockJoinsALetterAsTheGeneralRulesDo)
{
    for (uint32_t mark = 0x300; mark <= 0x36F; ++mark) {
        EXPECT_TRUE(isPlainMark(ScalarProperties::of(mark), mark)) << std::hex << mark;
        const std::string text =
            "x" + markedLetterText('a', {mark}) + markedLetterText('b', {mark, mark}) + " ";
        const calvero::testing::WholeAndBytewise printed =
            calvero::testing::printedWholeAndBytewise(kestrix::testing::optionsOfSize(10, 2), "", text);
        EXPECT_EQ(printed.whole, printed.bytewise) << std::hex << mark;
        const std::string cells = "|x/1/0m|" + markedLetterText('a', {mark}) + "/1/0m|" +
                                  markedLetterText('b', {mark, mark}) + "/1/0m| /1/0m|";
        EXPECT_EQ(printed.whole[0].substr(0, cells.size()), cells);
    }
}
