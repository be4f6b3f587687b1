/*
 * Checks CharData's shared null cell, how a code becomes UTF-8 text (a blank for codes that are
 * not Unicode scalars), a cell's debug text, and how a cell's payload is read through TinyAtom's
 * shared table, where equal strings share one code and a released code reads back as no payload.
 */
#include "Kestrix/model/CharData.h"
#include "Kestrix/model/TinyAtom.h"

#include <gtest/gtest.h>

namespace kestrix {
namespace {

TEST(CharData, NullCellIsAnEmptySingleWidthCellOfThePlainAttribute)
{
    const CharData &cell = CharData::nullCell;
    EXPECT_EQ(cell.code, 0);
    EXPECT_EQ(cell.width, 1);
    EXPECT_EQ(cell.payload.code, 0);
    EXPECT_EQ(cell.unused, 0);
    EXPECT_TRUE(cell.attribute.isPlainDefault());
    EXPECT_EQ(cell.attribute.bg, Attribute::Color::defaultColor());
}

TEST(CharData, StringFromScalarGivesABlankForCodesThatAreNotScalars)
{
    EXPECT_EQ(CharData::stringFromScalar('a'), "a");
    EXPECT_EQ(CharData::stringFromScalar(0xE9), "\xC3\xA9");
    EXPECT_EQ(CharData::stringFromScalar(0x4E2D), "\xE4\xB8\xAD");
    EXPECT_EQ(CharData::stringFromScalar(0x1F600), "\xF0\x9F\x98\x80");
    // Zero is a scalar, so it gives a one-byte string holding a NUL rather than the blank.
    EXPECT_EQ(CharData::stringFromScalar(0), std::string(1, '\0'));
    // Surrogates, codes above 0x10FFFF and negative codes each give a single space.
    EXPECT_EQ(CharData::stringFromScalar(0xD800), " ");
    EXPECT_EQ(CharData::stringFromScalar(0xDFFF), " ");
    EXPECT_EQ(CharData::stringFromScalar(0x110000), " ");
    EXPECT_EQ(CharData::stringFromScalar(-1), " ");
}

TEST(CharData, DebugDescriptionShowsCodeAndCharacter)
{
    CharData cell;
    cell.setValue('x', 1);
    EXPECT_EQ(cell.debugDescription(), "CharData: 120 x");
    cell.setValue(0x400001, 2);
    // 0x400001 is 4194305 in decimal and is no scalar, so the character shows as '?'.
    EXPECT_EQ(cell.debugDescription(), "CharData: 4194305 ?");
    EXPECT_EQ(cell.width, 2);
}

TEST(TinyAtom, PayloadOfACellComesFromTheSharedTable)
{
    auto atom = TinyAtom::create("id=1;https://example.org/one");
    ASSERT_TRUE(atom);
    EXPECT_NE(atom->code, 0);

    CharData cell;
    EXPECT_EQ(cell.getPayload(), std::nullopt);
    cell.payload = *atom;
    EXPECT_EQ(cell.getPayload(), "id=1;https://example.org/one");

    auto again = TinyAtom::create("id=1;https://example.org/one");
    ASSERT_TRUE(again);
    // Creating an atom for a string already in the table returns its existing code.
    EXPECT_EQ(again->code, atom->code);

    // The cell keeps the released code, but the table no longer resolves it, so getPayload gives
    // nullopt.
    TinyAtom::release(atom->code);
    EXPECT_EQ(cell.getPayload(), std::nullopt);
    EXPECT_EQ(TinyAtom::lookup(0), std::nullopt);
}

} // namespace
} // namespace kestrix
