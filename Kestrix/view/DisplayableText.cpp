#include "Kestrix/view/DisplayableText.h"

#include <algorithm>
#include <iterator>

namespace kestrix {
namespace {

struct ScalarRange {
    char32_t first;
    char32_t last;
};

// Format characters that stay: the joiners, which build emoji sequences and shape scripts, and the
// signs that are drawn over the digits after them.
constexpr ScalarRange keptFormatCharacters[] = {
    {0x0600, 0x0605},   // ARABIC NUMBER SIGN .. ARABIC NUMBER MARK ABOVE
    {0x06DD, 0x06DD},   // ARABIC END OF AYAH
    {0x070F, 0x070F},   // SYRIAC ABBREVIATION MARK
    {0x0890, 0x0891},   // ARABIC POUND MARK ABOVE, ARABIC PIASTRE MARK ABOVE
    {0x08E2, 0x08E2},   // ARABIC DISPUTED END OF AYAH
    {0x200C, 0x200D},   // ZERO WIDTH NON-JOINER, ZERO WIDTH JOINER
    {0x110BD, 0x110BD}, // KAITHI NUMBER SIGN
    {0x110CD, 0x110CD}, // KAITHI NUMBER SIGN ABOVE
};

bool isKeptFormatCharacter(char32_t scalar)
{
    return std::any_of(
        std::begin(keptFormatCharacters), std::end(keptFormatCharacters),
        [scalar](const ScalarRange &range) { return scalar >= range.first && scalar <= range.last; });
}

// Never shown: the controls (C0, DEL, C1), the line and paragraph separators, and the invisible
// format characters, among them every bidirectional mark, embedding, override and isolate.
bool isDropped(char32_t scalar)
{
    switch (QChar::category(scalar)) {
    case QChar::Other_Control:
    case QChar::Separator_Line:
    case QChar::Separator_Paragraph:
        return true;
    case QChar::Other_Format:
        return !isKeptFormatCharacter(scalar);
    default:
        return false;
    }
}

constexpr char32_t blackFlag = 0x1F3F4;
constexpr char32_t firstTag = 0xE0020;
constexpr char32_t cancelTag = 0xE007F;
// The longest flag of a subdivision names it in six letters, then cancels.
constexpr int longestFlagTags = 7;

bool isTag(char32_t scalar)
{
    return scalar >= firstTag && scalar <= cancelTag;
}

} // namespace

QString displayableHostText(const QString &text)
{
    QString shown;
    shown.reserve(text.size());
    // Tags stay only where they spell a subdivision's flag after the black flag: elsewhere they are
    // invisible text.
    int flagTagsLeft = 0;
    for (qsizetype i = 0; i < text.size();) {
        const bool pair = text[i].isHighSurrogate() && i + 1 < text.size() && text[i + 1].isLowSurrogate();
        const qsizetype length = pair ? 2 : 1;
        const char32_t scalar = pair ? QChar::surrogateToUcs4(text[i], text[i + 1]) : text[i].unicode();
        const bool flagTag = isTag(scalar) && flagTagsLeft > 0;
        if (flagTag || !isDropped(scalar)) {
            shown.append(text.constData() + i, length);
        }
        flagTagsLeft = scalar == blackFlag              ? longestFlagTags
                       : flagTag && scalar != cancelTag ? flagTagsLeft - 1
                                                        : 0;
        i += length;
    }
    return shown;
}

std::string displayableHostText(std::string_view utf8)
{
    return displayableHostText(QString::fromUtf8(utf8.data(), qsizetype(utf8.size()))).toStdString();
}

} // namespace kestrix
