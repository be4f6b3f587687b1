#include "Kestrix/view/DisplayableText.h"

#include <algorithm>
#include <iterator>

namespace kestrix {
namespace {

struct ScalarRange {
    char32_t first;
    char32_t last;
};

// Never shown: the control characters, and the bidirectional marks, embeddings, overrides and
// isolates.
constexpr ScalarRange droppedScalars[] = {
    {0x0000, 0x001F}, // C0
    {0x007F, 0x009F}, // DEL and C1
    {0x061C, 0x061C}, // ARABIC LETTER MARK
    {0x200E, 0x200F}, // LEFT-TO-RIGHT MARK, RIGHT-TO-LEFT MARK
    {0x202A, 0x202E}, // LRE, RLE, PDF, LRO, RLO
    {0x2066, 0x2069}, // LRI, RLI, FSI, PDI
};

bool isDropped(char32_t scalar)
{
    return std::any_of(
        std::begin(droppedScalars), std::end(droppedScalars),
        [scalar](const ScalarRange &range) { return scalar >= range.first && scalar <= range.last; });
}

} // namespace

QString displayableHostText(const QString &text)
{
    // Every dropped character lies in the basic plane, so no surrogate half is ever one of them.
    QString shown;
    shown.reserve(text.size());
    for (const QChar unit : text) {
        if (!isDropped(unit.unicode())) {
            shown.append(unit);
        }
    }
    return shown;
}

std::string displayableHostText(std::string_view utf8)
{
    return displayableHostText(QString::fromUtf8(utf8.data(), qsizetype(utf8.size()))).toStdString();
}

} // namespace kestrix
