/*
 * Packs what the print path needs of one scalar into a byte and expands the compiled-in runs into
 * the lookup table. `compute` asks ICU for the grapheme break class, the combining class and the
 * emoji and variation-selector properties, takes the width from UnicodeUtil::columnWidth, and ORs
 * them into `bits_` with the width in the two low bits. `buildTable` fills a `tableSize` array
 * from `runs`, each run covering every scalar from its start up to the next run's start.
 */
#include "Kestrix/core/ScalarProperties.h"

#include "Kestrix/core/NamedScalars.h"
#include "Kestrix/core/ScalarPropertiesTable.h"
#include "Kestrix/core/UnicodeUtil.h"
#include "Kestrix/model/Utf8.h"

#include <algorithm>
#include <iterator>
#include <unicode/uchar.h>

namespace kestrix {
ScalarProperties ScalarProperties::compute(uint32_t scalar)
{
    const auto c = static_cast<UChar32>(scalar);
    const auto breakClass = u_getIntPropertyValue(c, UCHAR_GRAPHEME_CLUSTER_BREAK);
    const bool joinsPrevious = scalar == zeroWidthJoiner || u_getCombiningClass(c) != 0 ||
                               u_hasBinaryProperty(c, UCHAR_EMOJI_MODIFIER) ||
                               u_hasBinaryProperty(c, UCHAR_VARIATION_SELECTOR);
    const bool neverStartsCluster =
        breakClass == U_GCB_EXTEND || breakClass == U_GCB_ZWJ || breakClass == U_GCB_SPACING_MARK;
    const bool isControl = breakClass == U_GCB_CONTROL || breakClass == U_GCB_CR || breakClass == U_GCB_LF;
    const int width = UnicodeUtil::columnWidth(scalar);
    // A surrogate is no scalar: the print path never takes one for a character.
    const bool printsAlone =
        width >= 1 && !joinsPrevious && !isRegionalIndicator(scalar) && utf8::isScalarValue(scalar);
    ScalarProperties properties;
    // The width is stored plus one so it fits the two low bits: a width of 2 is stored as 3 and
    // `width()` reads (3 & 3) - 1 = 2. Only widths from -1 to 2 fit there without reaching
    // `joinsPreviousBit`.
    properties.bits_ = static_cast<uint8_t>(
        (width + 1) | (printsAlone ? printsAloneBit : 0) | (joinsPrevious ? joinsPreviousBit : 0) |
        (neverStartsCluster ? neverStartsClusterBit : 0) | (isControl ? controlBit : 0) |
        (breakClass == U_GCB_EXTEND ? extendBit : 0) |
        (u_hasBinaryProperty(c, UCHAR_EXTENDED_PICTOGRAPHIC) ? pictographicBit : 0));
    return properties;
}

std::unique_ptr<ScalarProperties[]> ScalarProperties::buildTable()
{
    using scalarpropertiestable::runs;
    // A first run starting at 0 means no slot of the table is left before the first run.
    static_assert(runs[0].start == 0 && std::size(runs) > 1);
    auto built = std::make_unique<ScalarProperties[]>(tableSize);
    for (size_t run = 0; run < std::size(runs); ++run) {
        // Each run ends where the next begins, and the last one ends at `tableSize`. A run
        // starting at 0x300 followed by one at 0x370 fills 0x300 to 0x36F.
        const uint32_t end = run + 1 < std::size(runs) ? runs[run + 1].start : tableSize;
        std::fill(built.get() + runs[run].start, built.get() + end, fromPacked(runs[run].bits));
    }
    return built;
}

} // namespace kestrix
