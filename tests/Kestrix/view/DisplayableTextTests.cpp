/*
 * Checks displayableHostText against a table of host strings, each with the text that should be
 * shown, through both its std::string and QString forms. Controls, bidirectional formatting,
 * separators, invisible format characters and stray tag characters are dropped. Neighbouring
 * spaces, joiners, tag sequences that form a flag and format characters that are drawn stay, and a
 * byte that is not UTF-8 is not passed through as is.
 */
#include "Kestrix/view/DisplayableText.h"

#include <gtest/gtest.h>

#include <string>

namespace kestrix {
namespace {

// name labels failures; hostText holds the raw bytes from the host; shown is the expected result.
struct DisplayableCase {
    const char *name;
    std::string hostText;
    std::string shown;
};

TEST(DisplayableText, DropsControlsSeparatorsAndInvisibleFormattingAndKeepsTheRest)
{
    // The C0 case shows that only the escape byte goes and the "[1m" after it stays, so escape
    // sequences are not parsed; the DEL case shows each DEL removed with no backspace effect.
    const DisplayableCase cases[] = {
        {"plain text", "build: ~/src", "build: ~/src"},
        {"C0 controls", "a\x01\tb\nc\rd\x1b[1me\x1f", "abcd[1me"},
        {"DEL", "rm\x7f\x7f -rf", "rm -rf"},
        {"C1 controls",
         "a\xc2\x80"
         "b\xc2\x85"
         "c\xc2\x9b"
         "d\xc2\x9f",
         "abcd"},
        {"right-to-left override",
         "photo\xe2\x80\xae"
         "gpj.exe",
         "photogpj.exe"},
        {"every embedding and override",
         "\xe2\x80\xaa"
         "a\xe2\x80\xab"
         "b\xe2\x80\xac"
         "c\xe2\x80\xad"
         "d",
         "abcd"},
        {"marks",
         "a\xe2\x80\x8e"
         "b\xe2\x80\x8f"
         "c\xd8\x9c"
         "d",
         "abcd"},
        {"isolates",
         "\xe2\x81\xa6"
         "a\xe2\x81\xa7"
         "b\xe2\x81\xa8"
         "c\xe2\x81\xa9",
         "abc"},
        {"line and paragraph separators",
         "top\xe2\x80\xa8"
         "line\xe2\x80\xa9"
         "end",
         "toplineend"},
        {"invisible format characters",
         "\xef\xbb\xbf"
         "r\xe2\x80\x8bm \xc2\xad-rf\xe2\x81\xa0 /\xe2\x81\xa4"
         "x\xe2\x81\xaa"
         "y\xef\xbf\xb9"
         "z\xe1\xa0\x8e",
         "rm -rf /xyz"},
        {"text hidden in tags", "ok\xf3\xa0\x80\x81\xf3\xa0\x81\x83\xf3\xa0\x81\xa1\xf3\xa0\x81\xbf", "ok"},
        // Neighbours of the dropped characters stay, and so do the joiners inside emoji and words and
        // the format characters that are drawn.
        {"neighbours",
         "\xc2\xa0"
         "\xe2\x80\xaf"
         "\xe2\x80\xa7"
         "\xe2\x81\x9f",
         "\xc2\xa0"
         "\xe2\x80\xaf"
         "\xe2\x80\xa7"
         "\xe2\x81\x9f"},
        {"joiners",
         "\xf0\x9f\x91\xa9\xe2\x80\x8d\xf0\x9f\x92\xbb "
         "\xd9\x85\xdb\x8c\xe2\x80\x8c\xd8\xae\xd9\x88\xd8\xa7\xd9\x87\xd9\x85",
         "\xf0\x9f\x91\xa9\xe2\x80\x8d\xf0\x9f\x92\xbb "
         "\xd9\x85\xdb\x8c\xe2\x80\x8c\xd8\xae\xd9\x88\xd8\xa7\xd9\x87\xd9\x85"},
        // Scotland's flag: the black flag, "gbsct" in tags, and the cancel tag.
        {"a subdivision's flag",
         "\xf0\x9f\x8f\xb4\xf3\xa0\x81\xa7\xf3\xa0\x81\xa2\xf3\xa0\x81\xb3\xf3\xa0\x81\xa3"
         "\xf3\xa0\x81\xb4\xf3\xa0\x81\xbf!",
         "\xf0\x9f\x8f\xb4\xf3\xa0\x81\xa7\xf3\xa0\x81\xa2\xf3\xa0\x81\xb3\xf3\xa0\x81\xa3"
         "\xf3\xa0\x81\xb4\xf3\xa0\x81\xbf!"},
        {"tags past a flag's",
         "\xf0\x9f\x8f\xb4\xf3\xa0\x81\xbf\xf3\xa0\x81\xa1x"
         "\xf0\x9f\x8f\xb4\xf3\xa0\x81\xa1\xf3\xa0\x81\xa1\xf3\xa0\x81\xa1\xf3\xa0\x81\xa1"
         "\xf3\xa0\x81\xa1\xf3\xa0\x81\xa1\xf3\xa0\x81\xa1\xf3\xa0\x81\xa1",
         "\xf0\x9f\x8f\xb4\xf3\xa0\x81\xbfx"
         "\xf0\x9f\x8f\xb4\xf3\xa0\x81\xa1\xf3\xa0\x81\xa1\xf3\xa0\x81\xa1\xf3\xa0\x81\xa1"
         "\xf3\xa0\x81\xa1\xf3\xa0\x81\xa1\xf3\xa0\x81\xa1"},
        {"signs drawn over digits", "\xd8\x80\xd9\xa1\xd9\xa2", "\xd8\x80\xd9\xa1\xd9\xa2"},
        {"scripts and emoji", "\xd7\xa9\xd7\x9c\xd7\x95\xd7\x9d \xe6\x97\xa5\xe6\x9c\xac \xf0\x9f\x9a\x80",
         "\xd7\xa9\xd7\x9c\xd7\x95\xd7\x9d \xe6\x97\xa5\xe6\x9c\xac \xf0\x9f\x9a\x80"},
        {"nothing but controls", "\x07\x08\xe2\x80\xae", ""},
        {"not UTF-8",
         "a\xff"
         "b",
         "a\xef\xbf\xbd"
         "b"},
    };
    for (const DisplayableCase &c : cases) {
        // Adds the case name to any failure reported in this iteration.
        SCOPED_TRACE(c.name);
        EXPECT_EQ(displayableHostText(c.hostText), c.shown);
        // QString::fromStdString reads the bytes as UTF-8, so this form receives the non-UTF-8
        // case already converted by Qt, and both forms must agree.
        EXPECT_EQ(displayableHostText(QString::fromStdString(c.hostText)), QString::fromStdString(c.shown));
    }
}

} // namespace
} // namespace kestrix
