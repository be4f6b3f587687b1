#include "Kestrix/view/DisplayableText.h"

#include <gtest/gtest.h>

#include <string>

namespace kestrix {
namespace {

struct DisplayableCase {
    const char *name;
    std::string hostText;
    std::string shown;
};

TEST(DisplayableText, DropsControlsAndBidirectionalFormattingAndKeepsTheRest)
{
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
        // Neighbours of the dropped ranges stay, and so do letters of any script and emoji.
        {"neighbours",
         "\xc2\xa0"
         "\xe2\x80\x8d"
         "\xe2\x80\xaf"
         "\xe2\x81\xa5"
         "\xe2\x81\xaa",
         "\xc2\xa0"
         "\xe2\x80\x8d"
         "\xe2\x80\xaf"
         "\xe2\x81\xa5"
         "\xe2\x81\xaa"},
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
        SCOPED_TRACE(c.name);
        EXPECT_EQ(displayableHostText(c.hostText), c.shown);
        EXPECT_EQ(displayableHostText(QString::fromStdString(c.hostText)), QString::fromStdString(c.shown));
    }
}

} // namespace
} // namespace kestrix
