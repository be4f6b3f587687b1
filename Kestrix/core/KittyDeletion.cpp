// Kitty deletion: the delete actions by mode, freeing images nothing shows any more, and dropping the
// alternate screen's graphics when the screens switch.
//
// A placement lives in two places: as stripes on buffer lines and, with a placement id or when
// virtual, as a record in the placement table. Every deletion removes both, and a placement hit in
// one of its rows goes whole.

#include "Kestrix/core/KittyGraphics.h"
#include "Kestrix/core/SaturatingArithmetic.h"
#include "Kestrix/core/Terminal.h"
#include "Kestrix/graphics/KittyGraphicsErrors.h"
#include "Kestrix/graphics/KittyLineImages.h"

#include <algorithm>
#include <array>
#include <limits>
#include <vector>

namespace kestrix {

namespace {

// Cells from `first` to `last`, inclusive; empty when last < first.
struct CellSpan {
    // Defaults to the empty span 0..-1: it contains no cell and meets nothing until set.
    int64_t first = 0;
    int64_t last = -1;

    // `extent` cells from `start`; the end saturates instead of wrapping.
    static CellSpan from(int64_t start, int64_t extent)
    {
        // The last cell is start + extent - 1, so start 5 with extent 3 gives 5..7, and extent 0
        // gives 5..4, an empty span.
        return {start, saturatingAdd(saturatingAdd(start, extent), -1)};
    }
    // Both ends count. An empty span contains nothing, because no cell can be at least `first` and
    // at most a smaller `last`.
    bool contains(int64_t cell) const { return cell >= first && cell <= last; }
    bool meets(const CellSpan &other) const
    {
        // True only when both spans are non-empty and overlap. For example, 0..79 meets 79..85,
        // but 0..79 does not meet 80..90.
        return first <= last && other.first <= other.last && first <= other.last && other.first <= last;
    }
};

CellSpan columnsOf(const KittyPlacementImage &image)
{
    // A stripe with kittyCols of 0 gives an empty span, so no column, cell or screen test can
    // match it.
    return CellSpan::from(image.kittyCol, image.kittyCols);
}

CellSpan rowsOf(const KittyPlacementImage &image)
{
    return CellSpan::from(image.kittyRow, image.kittyRows);
}

// A record covers at least its first cell.
CellSpan columnsOf(const KittyPlacementRecord &record)
{
    // A record with 0 columns still counts as one cell: col 10 with cols 0 gives 10..10.
    return CellSpan::from(record.col, std::max<int64_t>(record.cols, 1));
}

CellSpan rowsOf(const KittyPlacementRecord &record)
{
    return CellSpan::from(record.row, std::max<int64_t>(record.rows, 1));
}

// A 1-based delete coordinate as a line index of the active buffer.
int64_t lineOfRow(const Buffer &active, int64_t row)
{
    return saturatingAdd(row - 1, active.yBase());
}

uint32_t clampedImageId(int64_t bound)
{
    // Ids outside the uint32_t range are pinned to its ends: -4 gives 0, and anything above the
    // maximum gives the maximum.
    return static_cast<uint32_t>(std::clamp<int64_t>(bound, 0, std::numeric_limits<uint32_t>::max()));
}

bool hasCell(const KittyGraphicsControl &control)
{
    // Modes p, q and r read both values. For p and q they are a 1-based column and row; for r they
    // are the two ends of an id range.
    return control.cropX >= 1 && control.cropY >= 1;
}

// One delete mode: the lower-case letter, the keys it needs (and the error when they are missing),
// and the worker it runs on the active buffer.
struct DeleteMode {
    char letter;
    bool (*hasKeys)(const KittyGraphicsControl &);
    // Empty for modes that need no keys. It is sent only when hasKeys fails, which those modes
    // never do.
    std::string_view missingKeys;
    void (*run)(KittyGraphics &, const Buffer &, const KittyGraphicsControl &);
};

constexpr auto needsNothing = [](const KittyGraphicsControl &) { return true; };

// deletePlacements searches this table by lower-case letter. The case of the letter only decides
// whether unused images are freed afterwards.
const std::array<DeleteMode, 10> deleteModes{{
    {'a',
     needsNothing,
     {},
     [](KittyGraphics &g, const Buffer &, const KittyGraphicsControl &) { g.deleteAllPlacements(); }},
    {'i', [](const KittyGraphicsControl &c) { return c.imageId.has_value(); }, kittyerror::missingImageId,
     [](KittyGraphics &g, const Buffer &, const KittyGraphicsControl &c) {
         // With no placement id, every placement of the image goes, whatever its placement id.
         g.deletePlacementsById(*c.imageId, c.placementId);
     }},
    {'n', [](const KittyGraphicsControl &c) { return c.imageNumber.has_value(); },
     kittyerror::missingImageNumber,
     [](KittyGraphics &g, const Buffer &, const KittyGraphicsControl &c) {
         // Maps each image number to the image id it currently names.
         const auto &numbers = g.state.imageNumbers;
         // An unknown number deletes nothing; that is no error.
         if (const auto id = numbers.find(*c.imageNumber); id != numbers.end()) {
             g.deletePlacementsById(id->second, c.placementId);
         }
     }},
    {'c',
     needsNothing,
     {},
     [](KittyGraphics &g, const Buffer &active, const KittyGraphicsControl &) {
         // The cursor's cell. Its row is turned into a buffer line index by adding yBase. Any
         // z-index matches.
         g.deletePlacementsAtCell(active.x(), active.y() + active.yBase(), 0, true);
     }},
    {'p', hasCell, kittyerror::missingCellPosition,
     [](KittyGraphics &g, const Buffer &active, const KittyGraphicsControl &c) {
         // Converts the 1-based column to a 0-based one and the row to a line index. Any z-index
         // matches.
         g.deletePlacementsAtCell(c.cropX - 1, lineOfRow(active, c.cropY), 0, true);
     }},
    {'q', hasCell, kittyerror::missingCellPosition,
     [](KittyGraphics &g, const Buffer &active, const KittyGraphicsControl &c) {
         // Same cell as 'p', but only placements whose z-index equals the command's own zIndex are
         // removed.
         g.deletePlacementsAtCell(c.cropX - 1, lineOfRow(active, c.cropY), c.zIndex, false);
     }},
    {'x', [](const KittyGraphicsControl &c) { return c.cropX >= 1; }, kittyerror::missingColumn,
     [](KittyGraphics &g, const Buffer &, const KittyGraphicsControl &c) {
         // Searches every line of the active buffer, not only the visible screen.
         g.deletePlacementsInColumn(c.cropX - 1);
     }},
    {'y', [](const KittyGraphicsControl &c) { return c.cropY >= 1; }, kittyerror::missingRow,
     [](KittyGraphics &g, const Buffer &active, const KittyGraphicsControl &c) {
         // A placement crossing this line goes whole, including its rows above and below.
         g.deletePlacementsInRow(lineOfRow(active, c.cropY));
     }},
    {'z',
     needsNothing,
     {},
     [](KittyGraphics &g, const Buffer &, const KittyGraphicsControl &c) {
         // Searches both buffers, so a placement on the inactive screen goes as well.
         g.deletePlacementsByZIndex(c.zIndex);
     }},
    {'r', hasCell, kittyerror::missingIdRange,
     [](KittyGraphics &g, const Buffer &, const KittyGraphicsControl &c) {
         const uint32_t first = clampedImageId(c.cropX);
         const uint32_t second = clampedImageId(c.cropY);
         // The ends may come in either order: cropX 7 with cropY 3 deletes ids 3 through 7.
         g.deletePlacementsByIdRange(std::min(first, second), std::max(first, second));
     }},
}};

char asciiLower(char letter)
{
    // ASCII only, so the result does not depend on the locale.
    return letter >= 'A' && letter <= 'Z' ? static_cast<char>(letter - 'A' + 'a') : letter;
}

// Upper-case modes also free the images nothing uses any more; a mode without case counts as upper.
bool freesImages(char mode)
{
    // For example, 'A' and 'I' free images while 'a' does not. A non-letter such as '?' counts as
    // upper case too.
    return !(mode >= 'a' && mode <= 'z');
}

} // namespace

void KittyGraphics::deletePlacements(const KittyGraphicsControl &control)
{
    // With no mode given, 'a' is used, which is lower case and so frees no image.
    const char mode = control.deleteMode.value_or('a');
    const char letter = asciiLower(mode);
    const auto found = std::find_if(deleteModes.begin(), deleteModes.end(),
                                    [letter](const DeleteMode &each) { return each.letter == letter; });
    // An unknown mode is answered with an error, but it still falls through to the pruning below
    // when freesImages says so.
    if (found == deleteModes.end()) {
        sendError(control, kittyerror::unsupportedDelete);
    } else if (!found->hasKeys(control)) {
        sendError(control, found->missingKeys);
        // Returns early, so a command missing its keys frees no image even in an upper-case mode.
        return;
    } else {
        found->run(*this, *terminal_.buffer_, control);
    }
    if (freesImages(mode)) {
        pruneUnreferencedImages();
    }
}

// MARK: Workers

template <class ImageMatches, class RecordMatches>
void KittyGraphics::deleteMatchingPlacements(SearchedLines searched, ImageMatches imageMatches,
                                             RecordMatches recordMatches)
{
    // Keys of the placements hit so far. Their records, and their stripes on other lines or
    // buffers, go later in forgetPlacements.
    std::unordered_set<KittyPlacementKey> keys;
    // Only stripes that yield a key are remembered. Stripes without one have no record and are
    // removed whole by the row scan itself.
    const auto take = [&keys](const KittyPlacementImage &image, std::shared_ptr<TerminalImage>) {
        if (const std::optional<KittyPlacementKey> key = kittyPlacementKeyOf(image)) {
            keys.insert(*key);
        }
    };
    const auto searchBuffer = [&](Buffer &screen) {
        KittyChangedLines changed;
        forEachLineWithImages(screen, [&](int64_t row, BufferLine &) {
            // A row counts as changed only when takeKittyLineImages returns true for it.
            if (takeKittyLineImages(screen, row, imageMatches, take)) {
                changed.add(row);
            }
        });
        // One dirty range spans the first through the last changed row, including any unchanged
        // rows between them.
        markLinesDirty(screen, changed.first, changed.last);
    };
    switch (searched) {
    case SearchedLines::visibleScreen: {
        Buffer &screen = *terminal_.buffer_;
        KittyChangedLines changed;
        const int64_t last = std::min(screen.yBase() + terminal_.rows_ - 1, screen.lines().count() - 1);
        // The loop stops early once the buffer reports no lines with images left.
        for (int64_t row = screen.yBase(); row <= last && screen.hasLinesWithImages(); ++row) {
            if (takeKittyLineImages(screen, row, imageMatches, take)) {
                changed.add(row);
            }
        }
        markLinesDirty(screen, changed.first, changed.last);
        break;
    }
    case SearchedLines::activeBuffer:
        searchBuffer(*terminal_.buffer_);
        break;
    case SearchedLines::bothBuffers:
        searchBuffer(*terminal_.normalBuffer_);
        searchBuffer(*terminal_.altBuffer_);
        break;
    }
    auto &table = state.placementsByKey;
    // A matching record is erased and its key kept, so any of its stripes the row scan missed are
    // still removed.
    std::erase_if(table, [&](const auto &entry) {
        if (!recordMatches(entry.second)) {
            return false;
        }
        keys.insert(entry.first);
        return true;
    });
    forgetPlacements(keys);
}

void KittyGraphics::forgetPlacements(const std::unordered_set<KittyPlacementKey> &keys)
{
    if (keys.empty()) {
        return;
    }
    // Scans both buffers, so a placement hit on one screen loses its stripes on the other too.
    removePlacementImages(keys);
    // A placement whose stripes went is gone, record and all, so it no longer holds its image.
    for (const KittyPlacementKey &key : keys) {
        // Also erases records whose key came only from a stripe, which the record test above did
        // not match.
        state.placementsByKey.erase(key);
    }
}

void KittyGraphics::deleteAllPlacements()
{
    const CellSpan screenColumns = CellSpan::from(0, terminal_.cols_);
    // The visible rows as buffer line indexes, yBase through yBase + rows - 1. A record is removed
    // when any of its cells falls inside them.
    const CellSpan screenRows = CellSpan::from(terminal_.buffer_->yBase(), terminal_.rows_);
    deleteMatchingPlacements(
        SearchedLines::visibleScreen, [](const KittyPlacementImage &) { return true; },
        [&](const KittyPlacementRecord &record) {
            return columnsOf(record).meets(screenColumns) && rowsOf(record).meets(screenRows);
        });
}

void KittyGraphics::deletePlacementsById(uint32_t imageId, std::optional<uint32_t> placementId)
{
    deleteMatchingPlacements(
        SearchedLines::bothBuffers,
        [&](const KittyPlacementImage &image) {
            // Both sides are optional, so a stripe without a placement id matches only when no
            // placement id was asked for.
            return image.kittyImageId == imageId && (!placementId || image.kittyPlacementId == placementId);
        },
        [&](const KittyPlacementRecord &record) {
            return record.imageId == imageId && (!placementId || record.placementId == *placementId);
        });
}

void KittyGraphics::deletePlacementsAtCell(int64_t col, int64_t row, int64_t zIndex, bool anyZIndex)
{
    deleteMatchingPlacements(
        SearchedLines::activeBuffer,
        [&](const KittyPlacementImage &image) {
            return columnsOf(image).contains(col) && rowsOf(image).contains(row) &&
                   (anyZIndex || image.kittyZIndex == zIndex);
        },
        [&](const KittyPlacementRecord &record) {
            return columnsOf(record).contains(col) && rowsOf(record).contains(row) &&
                   (anyZIndex || record.zIndex == zIndex);
        });
}

void KittyGraphics::deletePlacementsInColumn(int64_t col)
{
    deleteMatchingPlacements(
        SearchedLines::activeBuffer,
        [&](const KittyPlacementImage &image) { return columnsOf(image).contains(col); },
        [&](const KittyPlacementRecord &record) { return columnsOf(record).contains(col); });
}

void KittyGraphics::deletePlacementsInRow(int64_t row)
{
    deleteMatchingPlacements(
        SearchedLines::activeBuffer,
        [&](const KittyPlacementImage &image) { return rowsOf(image).contains(row); },
        [&](const KittyPlacementRecord &record) { return rowsOf(record).contains(row); });
}

void KittyGraphics::deletePlacementsByZIndex(int64_t zIndex)
{
    deleteMatchingPlacements(
        SearchedLines::bothBuffers,
        [&](const KittyPlacementImage &image) { return image.kittyZIndex == zIndex; },
        [&](const KittyPlacementRecord &record) { return record.zIndex == zIndex; });
}

void KittyGraphics::deletePlacementsByIdRange(uint32_t low, uint32_t high)
{
    deleteMatchingPlacements(
        SearchedLines::bothBuffers,
        [&](const KittyPlacementImage &image) {
            // A stripe with no image id never falls in a range.
            return image.kittyImageId && *image.kittyImageId >= low && *image.kittyImageId <= high;
        },
        [&](const KittyPlacementRecord &record) { return record.imageId >= low && record.imageId <= high; });
}

// MARK: Stripes, images and screens

void KittyGraphics::removePlacementImages(const std::unordered_set<KittyPlacementKey> &keys)
{
    if (keys.empty()) {
        return;
    }
    const auto bearsKey = [&keys](const KittyPlacementImage &image) {
        const std::optional<KittyPlacementKey> key = kittyPlacementKeyOf(image);
        return key && keys.contains(*key);
    };
    for (Buffer *screen : {terminal_.normalBuffer_.get(), terminal_.altBuffer_.get()}) {
        KittyChangedLines changed;
        forEachLineWithImages(*screen, [&](int64_t row, BufferLine &) {
            // The taker does nothing: the keys are already known, and only the stripes have to go.
            if (takeKittyLineImages(*screen, row, bearsKey, [](const KittyPlacementImage &, auto) {})) {
                changed.add(row);
            }
        });
        markLinesDirty(*screen, changed.first, changed.last);
    }
}

void KittyGraphics::pruneUnreferencedImages()
{
    // The set is built once, and ids are gathered before any removal, so imagesById is never
    // changed while it is being iterated.
    const std::unordered_set<uint32_t> referenced = referencedImageIds();
    std::vector<uint32_t> unused;
    for (const auto &[id, image] : state.imagesById) {
        if (!referenced.contains(id)) {
            unused.push_back(id);
        }
    }
    for (const uint32_t id : unused) {
        removeImage(id);
    }
}

void KittyGraphics::discardScreenGraphics(Buffer &screen, bool isAlternate)
{
    std::unordered_set<KittyPlacementKey> keys;
    KittyChangedLines changed;
    forEachLineWithImages(screen, [&](int64_t row, BufferLine &) {
        // Every stripe on this screen goes. Its key is kept so the placement's record, and its
        // stripes on the other buffer, go too.
        const auto collectKey = [&keys](const KittyPlacementImage &image, std::shared_ptr<TerminalImage>) {
            if (const std::optional<KittyPlacementKey> key = kittyPlacementKeyOf(image)) {
                keys.insert(*key);
            }
        };
        if (takeKittyLineImages(
                screen, row, [](const KittyPlacementImage &) { return true; }, collectKey)) {
            changed.add(row);
        }
    });
    markLinesDirty(screen, changed.first, changed.last);
    // Records are matched by the screen they were made on rather than by cell, so off-screen
    // records of this buffer go as well.
    std::erase_if(state.placementsByKey, [&](const auto &entry) {
        if (entry.second.isAlternateBuffer != isAlternate) {
            return false;
        }
        keys.insert(entry.first);
        return true;
    });
    forgetPlacements(keys);
    // Images that only this screen's placements used are freed here.
    pruneUnreferencedImages();
}

// The screen switches call this hook with the alternate buffer: its graphics end with its use.
void KittyGraphics::dropOrphanedPlacements(Buffer &screen)
{
    // Only the alternate buffer has its records matched with isAlternate set to true. Any other
    // buffer passed in is treated as the normal one.
    discardScreenGraphics(screen, &screen == terminal_.altBuffer_.get());
}

} // namespace kestrix
