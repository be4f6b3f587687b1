/*
 * Checks that escapedForDiagnostic leaves printable ASCII and well-formed UTF-8 as they are, and
 * writes each C0 or C1 control, DEL, backslash and each byte of broken UTF-8 as a \xHH escape. It
 * also checks that printDiagnostic sends such escaped text to standard output with one newline of
 * its own.
 */
#include "Kestrix/model/Diagnostics.h"

#include <gtest/gtest.h>

#include <string>

namespace kestrix {
namespace {

// One table row: a name for SCOPED_TRACE, the raw input and its expected escaped form.
struct EscapeCase {
    const char *name;
    std::string text;
    std::string printed;
};

TEST(Diagnostics, ControlCharactersAndBytesThatAreNotUtf8AreEscapedAndTheRestStays)
{
    // The C0 case passes its length, 11, so the embedded NUL stays in the string instead of ending
    // the literal. A C1 control stays escaped even when it comes as a well-formed two-byte UTF-8
    // sequence.
    const EscapeCase cases[] = {
        {"printable ASCII", "Unknown DCS + m ~!", "Unknown DCS + m ~!"},
        {"C0 controls", std::string("a\x1b[2J\x07\r\n\t\0b", 11), "a\\x1B[2J\\x07\\x0D\\x0A\\x09\\x00b"},
        {"DEL", "x\x7fy", "x\\x7Fy"},
        {"C1 controls as single bytes",
         "\x9b"
         "31m\x90q\x9c",
         "\\x9B31m\\x90q\\x9C"},
        {"C1 controls in UTF-8",
         "\xc2\x9b"
         "31m\xc2\x85",
         "\\xC2\\x9B31m\\xC2\\x85"},
        {"a backslash reads as itself", "C:\\x41", "C:\\\\x41"},
        {"UTF-8 text stays", "\xc2\xa0\xc3\xa9 \xe6\x97\xa5 \xf0\x9f\x9a\x80",
         "\xc2\xa0\xc3\xa9 \xe6\x97\xa5 \xf0\x9f\x9a\x80"},
        {"a stray continuation byte", "a\x80z", "a\\x80z"},
        {"an overlong form", "\xc0\xaf", "\\xC0\\xAF"},
        {"a sequence cut short at the end", "a\xe6\x97", "a\\xE6\\x97"},
        {"a sequence broken by a control", "\xe6\x1b[m", "\\xE6\\x1B[m"},
    };
    for (const EscapeCase &c : cases) {
        SCOPED_TRACE(c.name);
        EXPECT_EQ(escapedForDiagnostic(c.text), c.printed);
    }
}

TEST(Diagnostics, APrintedDiagnosticCarriesNoControlCharacterButItsLineEnd)
{
    // Capture has to start before the print; GetCapturedStdout returns the text and ends the
    // capture.
    testing::internal::CaptureStdout();
    printDiagnostic("host said \x1b]0;owned\x07\x9b"
                    "2J\r");
    EXPECT_EQ(testing::internal::GetCapturedStdout(), "host said \\x1B]0;owned\\x07\\x9B2J\\x0D\n");
}

} // namespace
} // namespace kestrix
