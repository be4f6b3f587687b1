/*
 * Tests BufferLine, a row of CharData cells that carries a wrap flag, a render mode, an optional
 * image list, a per-object serial and a generation counter that edits advance. Helpers build lines
 * from ASCII text and read them back, either as a string of codes or as a byte image that holds
 * the summaries and every cell's storage. Short tests pin down out-of-range reads and writes,
 * insertion and deletion within a right margin, range clamping, copying, resizing and text output.
 * Larger table-driven and randomized tests take lines through clears, in-place writes, lazy copies
 * and reuse, and require each line to read exactly like a freshly built line that took the same
 * steps.
 */
#include "Kestrix/model/BufferLine.h"

#include <gtest/gtest.h>

#include <functional>
#include <optional>
#include <span>
#include <string>
#include <string_view>

namespace kestrix {
namespace {

// Width 2 marks a wide character and width 0 the continuation cell placed after it, as the tests
// pair them; the default width 1 is a normal cell.
CharData cellOf(char32_t code, int8_t width = 1)
{
    CharData cell;
    cell.setValue(static_cast<int32_t>(code), width);
    return cell;
}

// Sets one width-1 cell per byte from column 0 with the default attribute, so any cell past the
// text keeps the constructor's fill.
BufferLine lineOf(const std::string &text, int64_t cols)
{
    BufferLine line(cols);
    for (size_t i = 0; i < text.size(); ++i) {
        line.setCell(static_cast<int64_t>(i), cellOf(static_cast<unsigned char>(text[i])));
    }
    return line;
}

// Code 0 reads as '.', so "ab.." means two letters followed by two empty cells. Other codes are
// narrowed to a char, so wide characters are compared through other reads.
std::string textOf(const BufferLine &line)
{
    std::string text;
    for (int64_t i = 0; i < line.dataSize(); ++i) {
        text += line[i].code == 0 ? '.' : static_cast<char>(line[i].code);
    }
    return text;
}

// Has a fixed pixel size and a stored column; the tests use it only to make a line's image list
// non-empty.
class FakeImage : public TerminalImage {
public:
    int64_t pixelWidth() const override { return 10; }
    int64_t pixelHeight() const override { return 20; }
    int64_t col() const override { return col_; }
    void setCol(int64_t col) override { col_ = col; }

private:
    int64_t col_ = 0;
};

TEST(BufferLine, ConstructionFillsEveryCellAndStartsAtGenerationZero)
{
    // The fill's coloured background lets the loop below tell the constructor's fill apart from a
    // null cell.
    CharData fill = cellOf(' ');
    fill.attribute.bg = Attribute::Color::ansi256(4);
    BufferLine line(5, fill, true);
    EXPECT_EQ(line.dataSize(), 5);
    EXPECT_TRUE(line.isWrapped);
    EXPECT_EQ(line.renderMode, BufferLine::RenderLineMode::single);
    EXPECT_EQ(line.fillCharacter(), fill);
    EXPECT_FALSE(line.images);
    EXPECT_EQ(line.generation, 0u);
    for (int64_t i = 0; i < 5; ++i) {
        EXPECT_EQ(line[i], fill);
    }
    // A line built from a width alone fills with CharData::nullCell.
    EXPECT_EQ(BufferLine(3).fillCharacter(), CharData::nullCell);
}

TEST(BufferLine, CopiesAreDeepAndCarryTheirOwnSerial)
{
    BufferLine source = lineOf("ab", 4);
    source.renderMode = BufferLine::RenderLineMode::doubleWidth;
    source.images = BufferLine::ImageList{std::make_shared<FakeImage>()};
    BufferLine copy(source);
    // A copy draws its own serial and restarts generation at 0, while it keeps the source's render
    // mode and images.
    EXPECT_NE(copy.serial(), source.serial());
    EXPECT_EQ(copy.generation, 0u);
    EXPECT_EQ(copy.renderMode, BufferLine::RenderLineMode::doubleWidth);
    ASSERT_TRUE(copy.images);
    EXPECT_EQ(copy.images->size(), 1u);
    // Writing the copy leaves the source as it was, so the two do not share cell storage.
    copy.setCell(0, cellOf('z'));
    EXPECT_EQ(textOf(source), "ab..");
    EXPECT_EQ(textOf(copy), "zb..");
    // Each constructed line draws a new serial, copies or not.
    EXPECT_NE(BufferLine(1).serial(), BufferLine(1).serial());
}

TEST(BufferLine, BecomingACopyTakesWhatACopyHasAndANewSerial)
{
    BufferLine source = lineOf("ab", 4);
    source.isWrapped = true;
    source.renderMode = BufferLine::RenderLineMode::doubleWidth;
    BufferLine target = lineOf("wxyz", 4);
    target.images = BufferLine::ImageList{std::make_shared<FakeImage>()};
    const uint64_t oldSerial = target.serial();
    // The target's four letters and its images must both be gone afterwards, and its serial
    // differs from its old one and from the source's.
    target.becomeCopyOf(source);
    EXPECT_EQ(textOf(target), "ab..");
    EXPECT_EQ(target.trimmedLength(), 2);
    EXPECT_TRUE(target.isWrapped);
    EXPECT_EQ(target.renderMode, BufferLine::RenderLineMode::doubleWidth);
    EXPECT_FALSE(target.images);
    EXPECT_EQ(target.generation, 0u);
    EXPECT_NE(target.serial(), oldSerial);
    EXPECT_NE(target.serial(), source.serial());
    EXPECT_EQ(target.fillCharacter(), source.fillCharacter());
}

TEST(BufferLine, ReadsOutsideTheLineGiveTheLastOrTheNullCell)
{
    BufferLine line = lineOf("abc", 3);
    // An index past the end reads the last cell, so 3 and 100 both give 'c'; a negative index, or
    // any index on an empty line, reads nullCell.
    EXPECT_EQ(line[3].code, 'c');
    EXPECT_EQ(line[100].code, 'c');
    EXPECT_EQ(line[-1], CharData::nullCell);
    BufferLine empty(0);
    EXPECT_EQ(empty[0], CharData::nullCell);
    EXPECT_EQ(empty.trimmedLength(), 0);
    EXPECT_FALSE(empty.hasContent(0));
}

TEST(BufferLine, WritingPastTheEndWarnsOnceAndOverwritesTheLastCell)
{
    BufferLine line = lineOf("abc", 3);
    testing::internal::CaptureStdout();
    // Index 3 on a 3-cell line is one past the end, so setCell prints the warning once to stdout
    // and writes the last cell instead.
    line.setCell(3, cellOf('x'));
    std::string output = testing::internal::GetCapturedStdout();
    EXPECT_EQ(
        output,
        "BufferLine: You passed an index out of range, adjusting to prevent crash, but you should debug\n");
    EXPECT_EQ(textOf(line), "abx");

    BufferLine empty(0);
    testing::internal::CaptureStdout();
    // An empty line has no last cell, so both writes are dropped and the size stays 0. The
    // captured output is discarded.
    empty.setCell(0, cellOf('x'));
    empty.setCell(-1, cellOf('x'));
    testing::internal::GetCapturedStdout();
    EXPECT_EQ(empty.dataSize(), 0);
}

TEST(BufferLine, TrimmedLengthCountsBothColumnsOfAWideCharacter)
{
    BufferLine line(10);
    line.setCell(2, cellOf('a'));
    line.setCell(5, cellOf(0x4E2D, 2));
    line.setCell(6, cellOf(0, 0));
    // The wide cell at 5 and its continuation at 6 make the trimmed length 7 rather than 6.
    EXPECT_EQ(line.trimmedLength(), 7);

    BufferLine styled(10);
    CharData blank;
    blank.attribute.bg = Attribute::Color::ansi256(1);
    styled.fill(blank);
    // A blank cell in a coloured background counts toward hasContent and hasAnyContent but not
    // toward trimmedLength.
    EXPECT_EQ(styled.trimmedLength(), 0);
    EXPECT_TRUE(styled.hasContent(3));
    EXPECT_TRUE(styled.hasAnyContent());
    EXPECT_FALSE(BufferLine(10).hasAnyContent());

    BufferLine wideAtEdge(4);
    wideAtEdge.setCell(3, cellOf(0x4E2D, 2));
    // A wide character on the last column has no room for its continuation, and trimmedLength
    // reads 4, the line width.
    EXPECT_EQ(wideAtEdge.trimmedLength(), 4);
}

TEST(BufferLine, InsertCellsShiftsWithinTheMarginOnly)
{
    struct Case {
        int64_t pos, n, rightMargin;
        const char *expected;
    };
    const Case cases[] = {
        {2, 2, 7, "ab..cdefij"},  // cells past the margin are lost, right of it untouched
        {2, 6, 7, "ab......ij"},  // n reaches the margin: fill only
        {2, 20, 7, "ab......ij"}, // n beyond the margin
        {9, 1, 7, "abcdefg.ij"},  // position past the margin is clamped to it
        {0, 1, 20, ".abcdefghi"}, // margin past the end is clamped to the line
        {-3, 1, 9, ".abcdefghi"}, // negative position is clamped to 0
        {3, 0, 9, "abcdefghij"},  {3, 2, -1, "abcdefghij"}, // no margin: nothing to do
    };
    for (const Case &c : cases) {
        BufferLine line = lineOf("abcdefghij", 10);
        uint64_t before = line.generation;
        line.insertCells(c.pos, c.n, c.rightMargin, CharData::nullCell);
        EXPECT_EQ(textOf(line), c.expected) << "pos " << c.pos << " n " << c.n << " margin " << c.rightMargin;
        // Every call advances generation, including the calls that change no cell.
        EXPECT_NE(line.generation, before);
    }
}

TEST(BufferLine, DeleteCellsPullsCellsLeftWithinTheMargin)
{
    struct Case {
        int64_t pos, n, rightMargin;
        const char *expected;
    };
    const Case cases[] = {
        {2, 1, 9, "abdefghij.klmnopqrst"},   {2, 3, 9, "abfghij...klmnopqrst"},
        {2, 8, 9, "ab........klmnopqrst"},   {12, 1, 9, "abcdefghijklmnopqrst"}, // past the margin: nothing
        {18, 5, 40, "abcdefghijklmnopqr.."},
    };
    for (const Case &c : cases) {
        BufferLine line = lineOf("abcdefghijklmnopqrst", 20);
        line.deleteCells(c.pos, c.n, c.rightMargin, CharData::nullCell);
        EXPECT_EQ(textOf(line), c.expected) << "pos " << c.pos << " n " << c.n << " margin " << c.rightMargin;
    }
}

// Blank erases past the text write nothing; a later clear must still blank every cell that holds
// something, coloured blanks included.
TEST(BufferLine, ErasesPastTheTextKeepLaterClearsComplete)
{
    CharData coloured;
    coloured.attribute.bg = Attribute::Color::ansi256(4);
    BufferLine line = lineOf("abcdef", 10);
    // Erases from 3 to the end; replaceCells takes a start and an end column, so (5, 6) below
    // erases cell 5 alone.
    line.replaceCells(3, 10, CharData::nullCell);
    EXPECT_EQ(textOf(line), "abc.......");
    // The coloured erase writes real cells at 7..9, and the null erase at 9 that follows must then
    // overwrite cell 9, leaving 7 and 8 coloured.
    line.replaceCells(7, 10, coloured);
    line.replaceCells(9, 10, CharData::nullCell);
    line.replaceCells(5, 6, CharData::nullCell);
    EXPECT_EQ(line[7], coloured);
    EXPECT_EQ(line[8], coloured);
    EXPECT_EQ(line[9], CharData::nullCell);
    line.clear(Attribute());
    for (int64_t i = 0; i < 10; ++i) {
        EXPECT_EQ(line[i], CharData::nullCell) << "cell " << i;
    }
}

TEST(BufferLine, RangeWritesAreClampedToTheLine)
{
    BufferLine line = lineOf("abcdef", 6);
    // An end of 100 is cut to the line's 6 cells.
    line.replaceCells(4, 100, cellOf('x'));
    EXPECT_EQ(textOf(line), "abcdxx");
    // A start of -2 is raised to 0, so the range [0, 1) writes only cell 0.
    line.replaceCells(-2, 1, cellOf('y'));
    EXPECT_EQ(textOf(line), "ybcdxx");
    uint64_t before = line.generation;
    // Start equal to end is an empty range: no cell changes, yet generation still moves.
    line.replaceCells(3, 3, cellOf('z'));
    EXPECT_EQ(textOf(line), "ybcdxx");
    EXPECT_NE(line.generation, before);

    // fill takes a start and a count; a count reaching past the end is cut there, so only cell 5
    // changes, and (1, 2) writes cells 1 and 2.
    line.fill(cellOf('q'), 5, 10);
    EXPECT_EQ(textOf(line), "ybcdxq");
    line.fill(cellOf('r'), 1, 2);
    EXPECT_EQ(textOf(line), "yrrdxq");
    // A negative count writes nothing.
    line.fill(cellOf('s'), 2, -4);
    EXPECT_EQ(textOf(line), "yrrdxq");
    // With no range, fill covers the whole line.
    line.fill(cellOf('t'));
    EXPECT_EQ(textOf(line), "tttttt");
}

TEST(BufferLine, CopyFromHandlesOverlapAndClampsToBothLines)
{
    BufferLine line = lineOf("abcdefgh", 8);
    // Arguments are source, source column, target column and count. Copying "abcd" from 0 to 2 on
    // the same line must read the cells before they are overwritten, which gives "ababcd".
    line.copyFrom(line, 0, 2, 4);
    EXPECT_EQ(textOf(line), "ababcdgh");
    // Copying leftward in place: cells 2..7 "abcdgh" land at 0..5.
    line.copyFrom(line, 2, 0, 6);
    EXPECT_EQ(textOf(line), "abcdghgh");

    BufferLine target(4);
    // A count of 10 is cut to the two cells left in the source from column 1 and in the target
    // from column 2.
    target.copyFrom(lineOf("xyz", 3), 1, 2, 10);
    EXPECT_EQ(textOf(target), "..yz");
    // Source columns 5 (past the 3-cell source) and -1 both copy nothing.
    target.copyFrom(lineOf("xyz", 3), 5, 0, 2);
    target.copyFrom(lineOf("xyz", 3), -1, 0, 2);
    EXPECT_EQ(textOf(target), "..yz");
}

TEST(BufferLine, ResizeKeepsCellsAndChangesGenerationOnlyWhenTheWidthChanges)
{
    BufferLine line = lineOf("abcd", 4);
    uint64_t before = line.generation;
    // Same width, so nothing changes and generation stays.
    line.resize(4, cellOf('-'));
    EXPECT_EQ(line.generation, before);
    // Growth fills the new columns with the given cell.
    line.resize(6, cellOf('-'));
    EXPECT_EQ(textOf(line), "abcd--");
    EXPECT_NE(line.generation, before);
    line.resize(2, cellOf('-'));
    EXPECT_EQ(textOf(line), "ab");
    // A negative width is cut to zero.
    line.resize(-5, cellOf('-'));
    EXPECT_EQ(line.dataSize(), 0);
}

TEST(BufferLine, ClearEmptiesCellsAndImagesButKeepsWrapAndRenderMode)
{
    BufferLine line = lineOf("abc", 3);
    line.isWrapped = true;
    line.renderMode = BufferLine::RenderLineMode::doubledTop;
    line.images = BufferLine::ImageList{std::make_shared<FakeImage>()};
    uint64_t before = line.generation;
    Attribute attribute;
    attribute.bg = Attribute::Color::ansi256(2);
    line.clear(attribute);
    // The clear advances generation by exactly two.
    EXPECT_EQ(line.generation, before + 2);
    EXPECT_TRUE(line.isWrapped);
    EXPECT_EQ(line.renderMode, BufferLine::RenderLineMode::doubledTop);
    EXPECT_FALSE(line.images);
    for (int64_t i = 0; i < 3; ++i) {
        // Every cell becomes code 0 and width 1, in the attribute given to clear.
        EXPECT_EQ(line[i].code, 0);
        EXPECT_EQ(line[i].width, 1);
        EXPECT_EQ(line[i].attribute, attribute);
    }
}

namespace {

// What a reader learns of a line: the summaries first (they are the reads that look least at the
// cells), then every byte of every cell.
std::string lineImage(const BufferLine &line)
{
    // Takes the raw object bytes of every cell, so two images match only if the stored bytes
    // match, which is stricter than comparing cells field by field.
    std::string image = std::to_string(line.trimmedLength()) + (line.hasAnyContent() ? "c|" : "e|");
    image.append(reinterpret_cast<const char *>(line.getData().data()),
                 static_cast<size_t>(line.dataSize()) * sizeof(CharData));
    return image;
}

void writePlain(BufferLine &line, int64_t col, std::string_view text,
                const Attribute &attribute = Attribute())
{
    // Writes the text from col as one ASCII run in the given attribute, which is the default
    // unless one is passed.
    line.writeAscii(col, reinterpret_cast<const uint8_t *>(text.data()), static_cast<int64_t>(text.size()),
                    attribute);
}

// Colours that differ from the default in more than one word of a cell.
Attribute redOnDirectColour()
{
    Attribute red;
    red.fg = Attribute::Color::ansi256(1);
    red.bg = Attribute::Color::trueColor(4, 5, 6);
    return red;
}

CharData blankOf(const Attribute &attribute)
{
    // A null-code cell in the attribute, as an erase in that colour leaves it.
    CharData blank;
    blank.attribute = attribute;
    return blank;
}

// A wide character written in place at column 13 into `cells`, as the print path writes it.
void writeWideInPlace(BufferLine &line, CharData *cells)
{
    // Writes go through the raw pointer, which is indexed by column; the line learns of them only
    // at noteCellsWritten, whose argument is one past the last written column.
    cells[13] = cellOf(U'\u4e2d', 2);
    cells[14] = cellOf(0, 0);
    line.noteCellsWritten(15);
}

} // namespace

// A clear to the plain default on a line without images writes nothing; every attribute that differs
// from it in any field, and every line with images, takes the full clear. Either way the line must
// read as a new line blank in that attribute.
TEST(BufferLine, ClearReadsAsANewBlankLineOfItsAttribute)
{
    constexpr int64_t cols = 12;
    // Starts from the default Attribute and changes one field, so each case differs from the
    // default in that field alone.
    const auto with = [](auto change) {
        Attribute attribute;
        change(attribute);
        return attribute;
    };
    const std::pair<const char *, Attribute> attributes[] = {
        {"plain default", Attribute()},
        {"foreground", with([](Attribute &a) { a.fg = Attribute::Color::ansi256(1); })},
        {"background", with([](Attribute &a) { a.bg = Attribute::Color::trueColor(0, 0, 9); })},
        {"inverted default background",
         with([](Attribute &a) { a.bg = Attribute::Color::defaultInvertedColor(); })},
        {"style", with([](Attribute &a) { a.style = CharacterStyle::bold; })},
        {"underline style", with([](Attribute &a) { a.underlineStyle = UnderlineStyle::curly; })},
        {"underline colour", with([](Attribute &a) {
             a.underlineColor = Attribute::OptionalColor(Attribute::Color::ansi256(5));
         })},
    };
    Attribute vivid;
    vivid.fg = Attribute::Color::trueColor(1, 2, 3);
    for (const auto &[name, attribute] : attributes) {
        for (const bool hasImages : {false, true}) {
            SCOPED_TRACE(std::string(name) + (hasImages ? ", with images" : ""));
            BufferLine line(cols);
            // Coloured text, a plain clear, then more coloured text, so the clear under test runs
            // over both stale and live cells.
            writePlain(line, 0, "coloured line", vivid);
            line.clear(Attribute());
            writePlain(line, 5, "then", vivid);
            if (hasImages) {
                line.images = BufferLine::ImageList{std::make_shared<FakeImage>()};
            }
            line.clear(attribute);
            CharData blank;
            blank.attribute = attribute;
            // The line is compared with one built blank in the attribute, by its summaries and its
            // raw bytes.
            EXPECT_EQ(lineImage(line), lineImage(BufferLine(cols, blank)));
            EXPECT_FALSE(line.images);
            // Writing the same text into both lines after the clear must also match, so no state
            // the clear left behind may show up in later writes.
            writePlain(line, 3, "ab");
            BufferLine fresh(cols, blank);
            writePlain(fresh, 3, "ab");
            EXPECT_EQ(lineImage(line), lineImage(fresh));
        }
    }
}

// A line cleared after plain or coloured text keeps its old cells until something needs them:
// whatever it held, whatever is printed or done next, and whether anything was printed after the
// clear, it reads and changes exactly as a line that never held that text.
TEST(BufferLine, ALineClearedAfterPlainTextActsAsAFreshLine)
{
    constexpr int64_t cols = 24;
    Attribute red;
    red.fg = Attribute::Color::ansi256(1);
    CharData redBlank;
    redBlank.attribute = red;
    // A full-width line in colour that the operations use as a neighbour, a source or a target.
    const BufferLine other = [&] {
        BufferLine line(cols);
        writePlain(line, 0, "the other line of text!!", red);
        return line;
    }();
    using Operation = std::function<std::string(BufferLine &)>;
    // An operation returns what it read, or an empty string when it only changes the line. The
    // byte images are compared after every operation either way.
    const std::pair<const char *, Operation> operations[] = {
        {"nothing", [](BufferLine &) { return std::string(); }},
        {"cell reads",
         [](BufferLine &line) {
             std::string codes;
             for (int64_t i = 0; i < cols; ++i) {
                 codes += std::to_string(line[i].code) + (line.hasContent(i) ? "+" : "-");
             }
             return codes;
         }},
        {"cell copy", [](BufferLine &line) { return std::to_string(line.getData()[20].code); }},
        {"text",
         [](BufferLine &line) {
             return line.translateToString(true) + "|" + line.translateToString(false, 10, 22) + "|" +
                    line.debugDescription();
         }},
        {"wrapped length",
         [&](BufferLine &line) { return std::to_string(line.wrappedTrimmedLength(&other, cols)); }},
        {"copied", [](BufferLine &line) { return lineImage(BufferLine(line)); }},
        {"copied into another",
         [&](BufferLine &line) {
             BufferLine target(other);
             target.becomeCopyOf(line);
             BufferLine whole(other);
             whole.copyFrom(line);
             BufferLine part(other);
             // A partial copy from source column 2 into target column 0, over a target that
             // already holds text.
             part.copyFrom(line, 2, 0, 20);
             return lineImage(target) + lineImage(whole) + lineImage(part);
         }},
        {"copied from another",
         [&](BufferLine &line) {
             // Copies four cells from column 0 of the other line into columns 6..9.
             line.copyFrom(other, 0, 6, 4);
             return std::string();
         }},
        {"becomes another",
         [&](BufferLine &line) {
             line.becomeCopyOf(other);
             return std::string();
         }},
        {"cells inserted",
         [](BufferLine &line) {
             line.insertCells(1, 3, cols - 1, CharData::nullCell);
             return std::string();
         }},
        {"cells deleted",
         [](BufferLine &line) {
             line.deleteCells(0, 2, cols - 1, CharData::nullCell);
             return std::string();
         }},
        {"erased to the end",
         [](BufferLine &line) {
             line.replaceCells(3, cols, CharData::nullCell);
             return std::string();
         }},
        {"erased in colour",
         [&](BufferLine &line) {
             // Fills columns 15..19 with a blank in colour.
             line.fill(redBlank, 15, 5);
             return std::string();
         }},
        {"filled",
         [&](BufferLine &line) {
             line.fill(CharData::nullCell);
             return std::string();
         }},
        {"grown",
         [](BufferLine &line) {
             line.resize(cols + 6, CharData::nullCell);
             return std::string();
         }},
        {"shrunk",
         [](BufferLine &line) {
             line.resize(12, CharData::nullCell);
             return std::string();
         }},
        {"one cell set",
         [](BufferLine &line) {
             line.setCell(16, cellOf('Q'));
             return std::string();
         }},
        {"wide cell written in place",
         [](BufferLine &line) {
             // writableCells gives a pointer valid from column 0, while cellsToWriteFrom(13) below
             // gives one valid from column 13; both are indexed by column.
             writeWideInPlace(line, line.writableCells());
             return std::string();
         }},
        {"wide cell written in place further on",
         [](BufferLine &line) {
             writeWideInPlace(line, line.cellsToWriteFrom(13));
             return std::string();
         }},
        {"cells written in place from the start",
         [](BufferLine &line) {
             CharData *cells = line.cellsToWriteFrom(0);
             cells[0] = cellOf('p');
             cells[1] = cellOf(U'\u4e2d', 2);
             cells[2] = cellOf(0, 0);
             line.noteCellsWritten(3);
             return std::string();
         }},
        {"plain text further on",
         [](BufferLine &line) {
             writePlain(line, 19, "far");
             return std::string();
         }},
        {"plain text at the start",
         [](BufferLine &line) {
             writePlain(line, 0, "x");
             return std::string();
         }},
        {"text in colour",
         [&](BufferLine &line) {
             writePlain(line, 4, "hue", red);
             return std::string();
         }},
        {"text past the end",
         [](BufferLine &line) {
             // The four bytes start two columns before the end and overrun it.
             writePlain(line, cols - 2, "over");
             return std::string();
         }},
        {"cleared again",
         [](BufferLine &line) {
             line.clear(Attribute());
             writePlain(line, 1, "y");
             return std::string();
         }},
        {"cleared in colour",
         [&](BufferLine &line) {
             line.clear(red);
             return std::string();
         }},
    };
    // What the line held before its clear: plain text, text partly in colour, an erase in colour
    // to the end, a wide character among coloured text. The colours differ from the default in
    // every word of a cell.
    Attribute vivid;
    vivid.fg = Attribute::Color::trueColor(1, 2, 3);
    vivid.bg = Attribute::Color::ansi256(200);
    vivid.style = CharacterStyle::bold | CharacterStyle::underline;
    vivid.underlineStyle = UnderlineStyle::curly;
    vivid.underlineColor = Attribute::Color::trueColor(9, 8, 7);
    CharData vividBlank;
    vividBlank.attribute = vivid;
    using Print = std::function<void(BufferLine &)>;
    const std::pair<const char *, Print> helds[] = {
        {"plain text", [](BufferLine &line) { writePlain(line, 0, "plain text across a row"); }},
        {"coloured text",
         [&](BufferLine &line) {
             writePlain(line, 0, "coloured", vivid);
             writePlain(line, 8, " text across a row");
         }},
        {"an erase in colour",
         [&](BufferLine &line) {
             writePlain(line, 0, "short");
             line.fill(vividBlank, 5, cols - 5);
         }},
        {"a wide character",
         [&](BufferLine &line) {
             CharData *cells = line.writableCells();
             cells[3] = cellOf(U'\u4e2d', 2);
             cells[4] = cellOf(0, 0);
             line.noteCellsWritten(5);
             writePlain(line, 5, "and more in colour", vivid);
         }},
        {"text far along", [](BufferLine &line) { writePlain(line, 12, "far along!"); }},
        {"coloured text in the middle", [&](BufferLine &line) { writePlain(line, 7, "middle", vivid); }},
    };
    // What each line got after its clear: nothing, text from the start, text after a gap (as a
    // tab leaves), plain or coloured, or another round of text and clear first. The fresh line
    // gets only what followed the last clear.
    struct History {
        const char *name;
        std::optional<Attribute> secondRound;
        Print print;
    };
    const History histories[] = {
        {"nothing", std::nullopt, [](BufferLine &) {}},
        {"short text", std::nullopt, [](BufferLine &line) { writePlain(line, 0, "ab"); }},
        {"text after a gap", std::nullopt,
         [](BufferLine &line) {
             writePlain(line, 9, "tab");
             writePlain(line, 14, "s");
         }},
        {"coloured text after a gap", std::nullopt,
         [&](BufferLine &line) {
             writePlain(line, 9, "tab", red);
             writePlain(line, 14, "s");
         }},
        {"coloured text from the start", std::nullopt,
         [&](BufferLine &line) {
             writePlain(line, 0, "ab", red);
             writePlain(line, 2, "cd");
         }},
        {"text left of the old text's start", std::nullopt,
         [](BufferLine &line) { writePlain(line, 3, "left"); }},
        {"text within the old text", std::nullopt, [](BufferLine &line) { writePlain(line, 15, "in"); }},
        {"text past the old text", std::nullopt, [](BufferLine &line) { writePlain(line, 22, "zz"); }},
        {"coloured text within the old text", std::nullopt,
         [&](BufferLine &line) { writePlain(line, 10, "hue", red); }},
        {"two rounds", Attribute(), [](BufferLine &line) { writePlain(line, 5, "mid"); }},
        {"two rounds, the second in colour", vivid, [](BufferLine &line) { writePlain(line, 5, "mid"); }},
    };
    for (const auto &[heldName, held] : helds) {
        for (const History &history : histories) {
            for (const auto &[operationName, operation] : operations) {
                SCOPED_TRACE(std::string(heldName) + ", " + history.name + ", then " + operationName);
                BufferLine cleared(cols);
                // Each combination first runs on a line that held text and was cleared, then takes
                // the history.
                held(cleared);
                cleared.clear(Attribute());
                if (history.secondRound) {
                    // The second round writes text from column 0 in that round's attribute and
                    // clears again before the history.
                    writePlain(cleared, 0, "longer text than before", *history.secondRound);
                    cleared.clear(Attribute());
                }
                history.print(cleared);
                // The fresh line gets only the history, since it stands for the line made new at
                // its last clear.
                BufferLine fresh(cols);
                history.print(fresh);
                const std::string expected = operation(fresh);
                // Both the operation's result and the resulting bytes must match the fresh line.
                EXPECT_EQ(operation(cleared), expected);
                EXPECT_EQ(lineImage(cleared), lineImage(fresh));
            }
        }
    }
}

// A line cleared over and over, with text at any column each time and changes between, reads after
// every step as a line made fresh at its last clear that took the same steps since: cells left stale
// before the first text or after the last never come into view.
TEST(BufferLine, ALineClearedAgainAndAgainReadsAsAFreshLineEveryTime)
{
    constexpr int64_t cols = 40;
    const Attribute red = redOnDirectColour();
    const CharData redBlank = blankOf(red);
    const std::function<void(BufferLine &, uint32_t)> steps[] = {
        [](BufferLine &line, uint32_t at) { writePlain(line, at % (cols - 3), "text"); },
        [&](BufferLine &line, uint32_t at) { writePlain(line, at % (cols - 5), "colour", red); },
        [](BufferLine &line, uint32_t at) { line.setCell(at % cols, cellOf('s')); },
        [](BufferLine &line, uint32_t at) {
            // The pointer is indexed by column, and the note marks one past the continuation cell.
            CharData *cells = line.cellsToWriteFrom(at % (cols - 1));
            cells[at % (cols - 1)] = cellOf(U'\u4e2d', 2);
            cells[at % (cols - 1) + 1] = cellOf(0, 0);
            line.noteCellsWritten(at % (cols - 1) + 2);
        },
        [&](BufferLine &line, uint32_t at) { line.fill(redBlank, at % cols, 3); },
        [](BufferLine &line, uint32_t at) { line.replaceCells(at % cols, cols, CharData::nullCell); },
        [](BufferLine &line, uint32_t at) { line.insertCells(at % cols, 2, cols - 1, CharData::nullCell); },
        [](BufferLine &line, uint32_t at) { line.deleteCells(at % cols, 3, cols - 1, CharData::nullCell); },
    };
    BufferLine line(cols);
    std::optional<BufferLine> fresh(std::in_place, cols);
    // A fixed linear congruential generator keeps the run reproducible. choice uses the bits from
    // 16 up, and at uses bits 8 to 15, giving 0..255.
    uint32_t random = 12345;
    for (int step = 0; step < 3000; ++step) {
        random = random * 1103515245 + 12345;
        // The two values past the step count both mean a clear, so clears come up twice as often
        // as any one step.
        const uint32_t choice = (random >> 16) % (std::size(steps) + 2);
        const uint32_t at = (random >> 8) & 0xFF;
        if (choice >= std::size(steps)) {
            line.clear(Attribute());
            // The model is replaced by a new line rather than cleared, so it never holds stale
            // cells.
            fresh.emplace(cols);
        } else {
            steps[choice](line, at);
            steps[choice](*fresh, at);
        }
        // Stops at the first divergence, since later steps would build on it.
        ASSERT_EQ(lineImage(line), lineImage(*fresh)) << "step " << step;
        ASSERT_EQ(textOf(line), textOf(*fresh)) << "step " << step;
    }
}

// Text printed first further along a line goes into the line's first cells, and a change that does
// not keep right of it moves the cells to their columns. Whatever the steps, the line reads and
// changes, and copies of it read, as a line whose text was set cell by cell at its columns.
TEST(BufferLine, TextFirstPrintedFurtherAlongActsAsCellsSetAtTheirColumns)
{
    constexpr int64_t cols = 40;
    const Attribute red = redOnDirectColour();
    const CharData redBlank = blankOf(red);
    auto setText = [](BufferLine &line, int64_t col, std::string_view text, const Attribute &attribute) {
        // Text written as a run takes a wide character it cuts whole.
        line.splitWideAround(col, col + static_cast<int64_t>(text.size()));
        // Setting the cells one at a time through setCell is the reference that the run path must
        // match.
        for (size_t i = 0; i < text.size(); ++i) {
            CharData cell = cellOf(static_cast<unsigned char>(text[i]));
            cell.attribute = attribute;
            line.setCell(col + static_cast<int64_t>(i), cell);
        }
    };
    // Each step on the line under test, then on the model, which never prints a run of text.
    using Step = std::function<void(BufferLine &, uint32_t, bool)>;
    const Step steps[] = {
        [&](BufferLine &line, uint32_t at, bool model) {
            const int64_t col = at % (cols - 5);
            // The line under test takes the run path through writeAscii, while the model sets each
            // cell.
            model ? setText(line, col, "words", Attribute()) : writePlain(line, col, "words");
        },
        [&](BufferLine &line, uint32_t at, bool model) {
            const int64_t col = at % (cols - 3);
            model ? setText(line, col, "hue", red) : writePlain(line, col, "hue", red);
        },
        [&](BufferLine &line, uint32_t at, bool model) {
            // A run cut at the end of the line, its last byte on the last cell.
            const int64_t col = cols - 1 - at % 3;
            if (model) {
                // The model writes the part that fits, then sets the last cell to '!'. This
                // matches writeAscii's overrun, which leaves the run's last byte on the last cell:
                // from column 37 "end" fills 37..39, then '!' replaces cell 39.
                setText(line, col, std::string_view("end!").substr(0, static_cast<size_t>(cols - col)),
                        Attribute());
                line.setCell(cols - 1, cellOf('!'));
            } else {
                writePlain(line, col, "end!");
            }
        },
        [](BufferLine &line, uint32_t at, bool) { line.setCell(at % cols, cellOf('s')); },
        [](BufferLine &line, uint32_t at, bool) {
            const int64_t col = at % (cols - 1);
            CharData *cells = line.cellsToWriteFrom(col);
            cells[col] = cellOf(U'\u4e2d', 2);
            cells[col + 1] = cellOf(0, 0);
            line.noteCellsWritten(col + 2);
        },
        [&](BufferLine &line, uint32_t at, bool) { line.fill(redBlank, at % cols, 3); },
        [](BufferLine &line, uint32_t at, bool) { line.replaceCells(at % cols, cols, CharData::nullCell); },
        [](BufferLine &line, uint32_t at, bool) {
            line.insertCells(at % cols, 2, cols - 1, CharData::nullCell);
        },
        [](BufferLine &line, uint32_t at, bool) {
            line.deleteCells(at % cols, 3, cols - 1, CharData::nullCell);
        },
        [](BufferLine &line, uint32_t at, bool) {
            BufferLine other(cols);
            writePlain(other, 0, "from another line");
            // Copies six cells of a plain line into the line at a column chosen from the same
            // random value.
            line.copyFrom(other, at % 8, at % cols, 6);
        },
        [](BufferLine &line, uint32_t, bool) { line.clear(Attribute()); },
        [](BufferLine &line, uint32_t, bool) { line.clear(Attribute()); },
    };
    // What readers see, copies of the line included: of its width over a line with other text,
    // of another width, and a part of it copied into another line.
    auto readings = [](const BufferLine &line) {
        std::string reading = lineImage(line) + textOf(line);
        // The live cells, as the search reads them: every cell outside them reads as blank.
        const std::span<const CharData> live = line.liveCells();
        for (int64_t col = 0; col < cols; ++col) {
            // Columns map to indexes in the live span by subtracting liveStart.
            const int64_t index = col - line.liveStart();
            const bool inLive = index >= 0 && index < static_cast<int64_t>(live.size());
            reading += inLive ? std::to_string(live[static_cast<size_t>(index)].code) + "," : "0,";
        }
        // The copies go over a full line of text, into a wider line, and as a partial copy over
        // other text, so every copy path must see only the text placed at its columns.
        BufferLine sameWidth(cols);
        writePlain(sameWidth, 0, "a line of text across the whole width!!!");
        sameWidth.becomeCopyOf(line);
        BufferLine otherWidth(cols + 7);
        otherWidth.becomeCopyOf(line);
        BufferLine part(cols);
        writePlain(part, 20, "over");
        part.copyFrom(line, 10, 5, 25);
        return reading + lineImage(sameWidth) + lineImage(otherWidth) + lineImage(part) +
               lineImage(BufferLine(line));
    };
    BufferLine line(cols);
    BufferLine model(cols);
    uint32_t random = 54321;
    for (int step = 0; step < 4000; ++step) {
        random = random * 1103515245 + 12345;
        const uint32_t choice = (random >> 16) % std::size(steps);
        const uint32_t at = (random >> 8) & 0xFF;
        steps[choice](line, at, false);
        steps[choice](model, at, true);
        // The step kind is reported so a failure can be traced to the path that diverged.
        ASSERT_EQ(readings(line), readings(model)) << "step " << step << ", step kind " << choice;
    }
}

// Cells the print path writes in place count as in use before they are noted, so the cluster
// reclaim sees them; reads of the line see it as it was until then.
TEST(BufferLine, CellsWrittenInPlaceAreInUseBeforeTheyAreNoted)
{
    BufferLine line(12);
    writePlain(line, 0, "ab");
    line.clear(Attribute());
    // The three cells at columns 4..6 are written through the pointer before any note.
    CharData *cells = line.cellsToWriteFrom(4);
    cells[4] = cellOf(0x400123);
    cells[5] = cellOf(U'\u4e2d', 2);
    cells[6] = cellOf(0, 0);
    // Before the note, cellsInUse spans all 12 columns, so a scan of it sees the new code.
    EXPECT_EQ(line.cellsInUse().size(), 12u);
    EXPECT_EQ(line.cellsInUse()[4].code, 0x400123);
    // The indexed read still shows the line as it was after its clear.
    EXPECT_EQ(line[4].code, 0);
    line.noteCellsWritten(7);
    // Noting 7 makes cellsInUse end at column 7.
    EXPECT_EQ(line.cellsInUse().size(), 7u);
    EXPECT_EQ(line[4].code, 0x400123);
    EXPECT_EQ(line[5].width, 2);
    // The stale cells left of the text were blanked, as they now lie before the extent.
    EXPECT_EQ(line[0], CharData::nullCell);
    EXPECT_EQ(line.cellsInUse()[0], CharData::nullCell);
}

// A line that becomes a copy of another of its width takes only the other's live cells and keeps
// its own as stale; it must read and change as a copy made whole does.
TEST(BufferLine, ACopyOverALineOfTheSameWidthActsAsAWholeCopy)
{
    constexpr int64_t cols = 20;
    Attribute vivid;
    vivid.fg = Attribute::Color::trueColor(1, 2, 3);
    vivid.bg = Attribute::Color::ansi256(200);
    CharData vividBlank;
    vividBlank.attribute = vivid;
    using Make = std::function<BufferLine()>;
    const std::pair<const char *, Make> lines[] = {
        {"blank", [] { return BufferLine(cols); }},
        {"plain text",
         [] {
             BufferLine line(cols);
             writePlain(line, 0, "plain text");
             return line;
         }},
        {"coloured",
         [&] {
             BufferLine line(cols, vividBlank);
             writePlain(line, 2, "hue", vivid);
             return line;
         }},
        {"cleared after colour",
         [&] {
             BufferLine line(cols);
             writePlain(line, 0, "a long coloured line", vivid);
             line.clear(Attribute());
             writePlain(line, 0, "ok");
             return line;
         }},
        {"cleared after plain text",
         [] {
             BufferLine line(cols);
             writePlain(line, 0, "the plain text before");
             line.clear(Attribute());
             return line;
         }},
    };
    using Change = std::function<void(BufferLine &)>;
    const std::pair<const char *, Change> changes[] = {
        {"nothing", [](BufferLine &) {}},
        {"plain text after a gap", [](BufferLine &line) { writePlain(line, 6, "gap"); }},
        {"plain text at the start", [](BufferLine &line) { writePlain(line, 0, "start"); }},
        {"cells inserted", [](BufferLine &line) { line.insertCells(1, 2, cols - 1, CharData::nullCell); }},
        {"cleared and written",
         [](BufferLine &line) {
             line.clear(Attribute());
             writePlain(line, 3, "x");
         }},
        {"one cell set far on", [](BufferLine &line) { line.setCell(15, cellOf('Q')); }},
    };
    // Every kind of line is copied over every kind, a line of the same kind included.
    for (const auto &[targetName, makeTarget] : lines) {
        for (const auto &[sourceName, makeSource] : lines) {
            for (const auto &[changeName, change] : changes) {
                SCOPED_TRACE(std::string(sourceName) + " over " + targetName + ", then " + changeName);
                const BufferLine source = makeSource();
                BufferLine lazy = makeTarget();
                lazy.becomeCopyOf(source);
                // Copy construction is the whole copy that the lazy one is measured against.
                BufferLine whole(source);
                change(lazy);
                change(whole);
                // The same change is applied to both copies first, so stale cells the lazy copy
                // kept must not surface through the change.
                EXPECT_EQ(lineImage(lazy), lineImage(whole));
                EXPECT_EQ(lazy.extent(), whole.extent());
            }
        }
    }
}

// A line made blank again, whatever it held and at whatever width, reads and changes exactly as a new
// line of that width and blank would: its fill, wrap flag, render mode and images included.
TEST(BufferLine, ALineMadeBlankActsAsANewLineOfItsWidth)
{
    constexpr int64_t cols = 24;
    Attribute vivid;
    vivid.fg = Attribute::Color::trueColor(1, 2, 3);
    vivid.bg = Attribute::Color::ansi256(200);
    vivid.style = CharacterStyle::bold;
    using Print = std::function<void(BufferLine &)>;
    const std::pair<const char *, Print> helds[] = {
        {"nothing", [](BufferLine &) {}},
        {"plain text", [](BufferLine &line) { writePlain(line, 0, "plain text across a row"); }},
        {"everything a line carries",
         [&](BufferLine &line) {
             CharData linked = cellOf('l');
             linked.payload = TinyAtom{7};
             line.fill(linked, 0, 4);
             line.setCell(5, cellOf(U'\u4e2d', 2));
             line.setCell(6, cellOf(0, 0));
             writePlain(line, 7, "in colour", vivid);
             line.isWrapped = true;
             line.renderMode = BufferLine::RenderLineMode::doubleWidth;
             line.images = BufferLine::ImageList{std::make_shared<FakeImage>()};
         }},
    };
    const std::pair<const char *, std::optional<Attribute>> clearsFirst[] = {
        {"", std::nullopt}, {", cleared before", Attribute()}, {", cleared in colour before", vivid}};
    const Attribute blanks[] = {Attribute(), vivid};
    for (const auto &[heldName, held] : helds) {
        for (const auto &[clearName, clearFirst] : clearsFirst) {
            // Widths equal to the original, narrower and wider, so becomeBlank also resizes.
            for (const int64_t width : {cols, int64_t{10}, int64_t{40}}) {
                for (const Attribute &attribute : blanks) {
                    SCOPED_TRACE(std::string(heldName) + clearName + ", width " + std::to_string(width) +
                                 (attribute.isPlainDefault() ? ", plain" : ", in colour"));
                    BufferLine reused(cols);
                    held(reused);
                    if (clearFirst) {
                        reused.clear(*clearFirst);
                    }
                    const uint64_t generation = reused.generation;
                    reused.becomeBlank(width, attribute);
                    CharData blank;
                    blank.attribute = attribute;
                    BufferLine fresh(width, blank);
                    // becomeBlank must move generation even when the line was already a blank of
                    // that width.
                    EXPECT_NE(reused.generation, generation);
                    EXPECT_EQ(reused.fillCharacter(), fresh.fillCharacter());
                    EXPECT_FALSE(reused.isWrapped);
                    EXPECT_EQ(reused.renderMode, BufferLine::RenderLineMode::single);
                    EXPECT_FALSE(reused.images);
                    EXPECT_EQ(reused.extent(), fresh.extent());
                    EXPECT_EQ(lineImage(reused), lineImage(fresh));
                    // Both lines take the same run and single-cell write, so state left by
                    // becomeBlank must not change later writes.
                    for (BufferLine *line : {&reused, &fresh}) {
                        writePlain(*line, 3, "ab");
                        line->setCell(8, cellOf('c'));
                    }
                    EXPECT_EQ(lineImage(reused), lineImage(fresh));
                }
            }
        }
    }
}

TEST(BufferLine, CopyFromLineTakesCellsAndWrapButKeepsRenderModeAndImages)
{
    BufferLine source = lineOf("abcdef", 6);
    source.isWrapped = true;
    BufferLine target = lineOf("xy", 2);
    target.renderMode = BufferLine::RenderLineMode::doubleWidth;
    // Copying a whole source takes its width, 2 grows to 6, and its wrap flag, while the target
    // keeps its own render mode.
    target.copyFrom(source);
    EXPECT_EQ(textOf(target), "abcdef");
    EXPECT_TRUE(target.isWrapped);
    EXPECT_EQ(target.renderMode, BufferLine::RenderLineMode::doubleWidth);
    EXPECT_EQ(target.generation, 2u + 2u);
}

TEST(BufferLine, WriteAsciiStoresPlainCellsAndRepairsAnOverrun)
{
    Attribute attribute;
    attribute.style = CharacterStyle::bold;
    BufferLine line(5);
    const uint8_t bytes[] = {'h', 'e', 'l', 'l', 'o', '!', '?'};
    // Writes only the first three of the seven bytes, from column 1.
    line.writeAscii(1, bytes, 3, attribute);
    EXPECT_EQ(textOf(line), ".hel.");
    EXPECT_EQ(line[2].attribute, attribute);
    EXPECT_EQ(line[2].width, 1);

    testing::internal::CaptureStdout();
    // Seven bytes from column 3 overrun the 5-cell line. 'h' and 'e' land at 3 and 4, then each
    // further byte goes to the last cell, leaving '?' there, and a warning is printed.
    line.writeAscii(3, bytes, 7, attribute);
    EXPECT_FALSE(testing::internal::GetCapturedStdout().empty());
    EXPECT_EQ(textOf(line), ".heh?");
}

// Runs of text and clears put cells together word by word from the attribute's fields: every field
// must land where a cell built field by field has it.
TEST(BufferLine, AsciiRunsAndClearsCarryEveryAttributeField)
{
    Attribute everything;
    everything.fg = Attribute::Color::trueColor(1, 2, 3);
    everything.bg = Attribute::Color::ansi256(200);
    everything.style = CharacterStyle::bold | CharacterStyle::italic | CharacterStyle::underline;
    everything.underlineStyle = UnderlineStyle::curly;
    everything.underlineColor = Attribute::Color::trueColor(9, 8, 7);
    Attribute inverted;
    inverted.fg = Attribute::Color::defaultInvertedColor();
    inverted.underlineColor = Attribute::Color::ansi256(255);
    Attribute backgroundOnly;
    backgroundOnly.bg = Attribute::Color::trueColor(255, 0, 128);

    // Covers the default, every field set, an inverted default foreground with an underline
    // colour, and a background alone.
    for (const Attribute &attribute : {Attribute(), everything, inverted, backgroundOnly}) {
        SCOPED_TRACE(attribute.sgrParameters());
        BufferLine line(9);
        const uint8_t text[] = {'a', 'b', 'c', 'd', 'e', 'f', 'g', 'h', 'i'};
        line.writeAscii(0, text, 9, attribute);
        for (int64_t i = 0; i < 9; ++i) {
            CharData expected;
            expected.code = text[i];
            expected.attribute = attribute;
            EXPECT_EQ(line[i], expected) << "cell " << i;
        }
        line.clear(attribute);
        CharData empty;
        empty.attribute = attribute;
        for (int64_t i = 0; i < 9; ++i) {
            EXPECT_EQ(line[i], empty) << "cell " << i;
        }
        // Only a clear in the plain default leaves a line with no content.
        EXPECT_EQ(line.hasAnyContent(), !attribute.isPlainDefault());
    }
}

// Plain text skips writing the attribute where a line is known to be blank: whatever the line went
// through, the text's cells come out plain and the others stay.
TEST(BufferLine, PlainTextReplacesWhateverTheLineHeld)
{
    // Statics, because the make pointers below need lambdas without captures.
    static const Attribute red = [] {
        Attribute attribute;
        attribute.fg = Attribute::Color::ansi256(1);
        attribute.bg = Attribute::Color::ansi256(2);
        return attribute;
    }();
    static const CharData redBlank = [] {
        CharData cell;
        cell.attribute = red;
        return cell;
    }();
    static const uint8_t crosses[] = {'x', 'x', 'x', 'x', 'x', 'x', 'x', 'x'};
    const struct {
        const char *history;
        BufferLine (*make)();
    } cases[] = {
        {"fresh", [] { return BufferLine(8); }},
        {"made in colour", [] { return BufferLine(8, redBlank); }},
        {"written in colour",
         [] {
             BufferLine line(8);
             line.writeAscii(0, crosses, 8, red);
             return line;
         }},
        {"cleared in colour",
         [] {
             BufferLine line(8);
             line.clear(red);
             return line;
         }},
        {"cleared plain after colour",
         [] {
             BufferLine line(8);
             line.writeAscii(0, crosses, 8, red);
             line.clear(Attribute());
             return line;
         }},
        {"erased in colour at the end",
         [] {
             BufferLine line(8);
             line.replaceCells(5, 8, redBlank);
             return line;
         }},
        {"one cell set at the end",
         [] {
             BufferLine line(8);
             line.setCell(7, redBlank);
             return line;
         }},
        {"cells inserted in colour",
         [] {
             BufferLine line(8);
             line.insertCells(6, 2, 7, redBlank);
             return line;
         }},
        {"cells deleted in colour",
         [] {
             BufferLine line(8);
             line.deleteCells(0, 2, 7, redBlank);
             return line;
         }},
        {"copied from a line in colour",
         [] {
             BufferLine line(8);
             line.copyFrom(BufferLine(8, redBlank), 4, 4, 4);
             return line;
         }},
        {"grown in colour",
         [] {
             BufferLine line(4);
             line.resize(8, redBlank);
             return line;
         }},
    };
    const uint8_t text[] = {'a', 'b', 'c'};
    for (const auto &c : cases) {
        for (int64_t col : {0, 2, 5}) {
            SCOPED_TRACE(std::string(c.history) + ", text at " + std::to_string(col));
            BufferLine line = c.make();
            // The expected cells are the line's cells before the write with only the three text
            // columns replaced by plain cells; at column 5 the text reaches the last cell.
            std::vector<CharData> expected = line.getData();
            for (int64_t i = 0; i < 3; ++i) {
                expected[static_cast<size_t>(col + i)] = cellOf(text[i]);
            }
            line.writeAscii(col, text, 3, Attribute());
            EXPECT_EQ(line.getData(), expected);
        }
    }
}

TEST(BufferLine, TranslateToStringTrimsAndSkipsContinuationCells)
{
    BufferLine line = lineOf("ab", 5);
    EXPECT_EQ(line.translateToString(true), "ab");
    // Untrimmed, each empty cell comes out as a NUL byte.
    EXPECT_EQ(line.translateToString(false), std::string("ab\0\0\0", 5));
    // The range is half-open, so 1 to 3 gives cells 1 and 2.
    EXPECT_EQ(line.translateToString(false, 1, 3), std::string("b\0", 2));
    // A range of only empty cells trims to nothing.
    EXPECT_EQ(line.translateToString(true, 4, 5), "");
    // A start past the end gives an empty string.
    EXPECT_EQ(line.translateToString(false, 3, 1), "");

    BufferLine wide(5);
    wide.setCell(0, cellOf(0x4E2D, 2));
    wide.setCell(1, cellOf(0, 0));
    wide.setCell(2, cellOf('x'));
    // An end of -1 means the line end; the wide cell comes out as its UTF-8 bytes and its
    // continuation adds nothing.
    EXPECT_EQ(wide.translateToString(true, 0, -1, true), "\xE4\xB8\xAD"
                                                         "x");
    // Starting on the continuation cell gives no part of the wide character.
    EXPECT_EQ(wide.translateToString(true, 1, -1, true), "x");
    auto provider = [](const CharData &cell) { return cell.code == 0 ? std::string("_") : std::string("#"); };
    // The provider gives the text of each cell, the continuation included, so five cells give five
    // characters.
    EXPECT_EQ(wide.translateToString(false, 0, -1, false, provider), "#_#__");
    // debugDescription is untrimmed and writes a NUL for the continuation cell and for each empty
    // cell.
    EXPECT_EQ(wide.debugDescription(), std::string("\xE4\xB8\xAD\0x\0\0", 7));
}

} // namespace
} // namespace kestrix
