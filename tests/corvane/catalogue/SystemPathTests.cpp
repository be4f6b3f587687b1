/*
 * Checks the two views of a path held as raw bytes: systemPathText gives text only for valid
 * UTF-8, and shownSystemPath gives printable text for any bytes. Each byte outside a valid
 * sequence is shown as \x and two lowercase hex digits, one escape per byte, while valid
 * multi-byte sequences, four-byte ones included, pass through unchanged.
 */
#include "corvane/catalogue/SystemPath.h"

#include <gtest/gtest.h>

namespace corvane {
namespace {

TEST(SystemPath, OnlyUtf8NamesAreTakenAsTextAndEveryStrayByteIsShownEscaped)
{
    struct Case {
        QByteArray bytes;
        // Whether systemPathText is expected to give a value.
        bool utf8;
        // The expected display, in UTF-8 source bytes; each doubled backslash is a literal one in
        // the text.
        const char *shown;
    };
    const Case cases[] = {
        {"/home/caf\xc3\xa9", true, "/home/caf\xc3\xa9"},
        {"/home/caf\xe9", false, "/home/caf\\xe9"},
        {"/home/caf\xe9/x\xe9y", false, "/home/caf\\xe9/x\\xe9y"},
        {"/cut\xc3", false, "/cut\\xc3"},                     // a sequence cut short
        {"/over\xc0\xaf", false, "/over\\xc0\\xaf"},          // an overlong "/"
        {"/half\xed\xa0\x80", false, "/half\\xed\\xa0\\x80"}, // a surrogate
        {"/emoji\xf0\x9f\x98\x80", true, "/emoji\xf0\x9f\x98\x80"},
    };
    for (const Case &c : cases) {
        SCOPED_TRACE(c.shown);
        EXPECT_EQ(systemPathText(c.bytes).has_value(), c.utf8);
        EXPECT_EQ(shownSystemPath(c.bytes), QString::fromUtf8(c.shown));
    }
}

} // namespace
} // namespace corvane
