#pragma once

#include "Kestrix/core/EscapeSequenceParser.h"
#include "Kestrix/graphics/KittyGraphicsControl.h"
#include "Kestrix/graphics/KittyGraphicsMedia.h"
#include "Kestrix/graphics/KittyGraphicsPayload.h"
#include "Kestrix/graphics/KittyGraphicsState.h"
#include "Kestrix/graphics/KittyPlacementContext.h"
#include "Kestrix/model/Buffer.h"
#include "Kestrix/model/Position.h"

#include <cstdint>
#include <functional>
#include <memory>
#include <optional>
#include <string_view>
#include <unordered_map>
#include <unordered_set>
#include <utility>
#include <vector>

namespace kestrix {

class Terminal;

// The Kitty graphics of one terminal: the commands of APC "G" strings, the image store, the
// placements and their records, deletion, and the replies. It belongs to its terminal and works on
// that terminal's screens and cursor.
//
// Implemented across the KittyGraphics*.cpp, KittyPlacement*.cpp and KittyDeletion.cpp files of
// this folder, one per group of members below.
//
// Payloads it lets go of (a deletion, a reset, a replaced or evicted image, a refused upload, the
// store cleared as its view closes) are freed on the host's executor past largestFreeAtOnce
// (letGoOf), as is the large string of a command whose payload plays no part: the piece holds only
// what it frees, so it needs no watch, and gives the pages back gradually. Smaller ones die at once.
class KittyGraphics {
public:
    explicit KittyGraphics(Terminal &terminal);
    KittyGraphics(const KittyGraphics &) = delete;
    KittyGraphics &operator=(const KittyGraphics &) = delete;

    // --- Intake and replies ----------------------------------------------------------------------

    // One graphics command: the bytes of an APC string after its leading "G". Failures become error
    // replies, never exceptions. A large payload's base64 text is decoded on the host's executor with
    // the rest of the work, the parser's string handed over to it, not copied.
    void handleCommand(ByteSpan data);
    // The decoded payload of a command, made where it is called (on the host's executor for a large
    // one): it joins the upload's chunks, decoding the last one first when that is still text.
    using PayloadSource = std::function<std::vector<uint8_t>()>;
    // Runs one complete command by its action; `payload` is the whole decoded payload, empty when its
    // base64 text was malformed.
    void dispatchAction(const KittyGraphicsControl &control, std::vector<uint8_t> payload);
    // Action "q".
    void queryImage(const KittyGraphicsControl &control, std::vector<uint8_t> payload);
    void queryImageElsewhere(const KittyGraphicsControl &control, PayloadSource payload);
    // Replies are silenced by any non-zero "q" of the command.
    void sendError(const KittyGraphicsControl &control, std::string_view message);
    void sendOk(const KittyGraphicsControl &control, std::optional<uint32_t> imageId,
                std::optional<uint32_t> imageNumber, std::optional<uint32_t> placementId);

    // --- Screen hooks ----------------------------------------------------------------------------

    // Every image, number and placement goes, with the stripes of both screens; the pending upload
    // and the id counters stay.
    void clear();
    // The records follow their stripes after the active screen scrolled or reflowed.
    void syncPlacementsAfterScroll();
    // The screen switches call this with the alternate buffer: its graphics end with its use.
    void dropOrphanedPlacements(Buffer &screen);
    // The host placed the image `context` handed it with its top-left cell at `col` and buffer line
    // `row` of the active screen, over `cols` by `rows` cells: the placement's record, when the
    // context names an image and a placement.
    void recordPlacement(const KittyPlacementContext &context, int64_t col, int64_t row, int64_t cols,
                         int64_t rows);

    // --- Image store -----------------------------------------------------------------------------

    // Actions "t" (display false) and "T" (display true).
    void transmitImage(const KittyGraphicsControl &control, std::vector<uint8_t> payload, bool display);
    // Whether loading the payload (reading, inflating, copying or converting it) costs more at once
    // than moving it to the host's executor.
    bool loadsElsewhere(const KittyGraphicsControl &control, size_t payloadSize) const;
    // Makes the payload and loads it on the host's executor, and finishes the transmission once loaded.
    void transmitImageElsewhere(const KittyGraphicsControl &control, PayloadSource payload, bool display);
    // Work in proportion to an image's bytes goes to the host's executor, when it gave one, once it
    // costs more than moving it there: 12-16 us of this thread and a turn of the event loop. Measured
    // (KittyImageBench at-once, Release, load 13-18): into memory fresh from the system, as an image
    // past malloc's 128 KiB mapping threshold gets, inflating, copying or converting costs some
    // 4.7 ms a megabyte (the page faults); in reused memory 0.03-0.14 ms a megabyte, so 64 KiB costs
    // a few microseconds at once. Up to these, work is done at once.
    static constexpr int64_t largestCopyAtOnce = int64_t{64} << 10;
    static constexpr int64_t largestInflationAtOnce = int64_t{64} << 10;
    // Freeing costs in proportion to the pages a buffer was given (deleting a stored 8000 x 8000
    // image took this thread 59-83 ms): the store's payloads, and uploads, past this many bytes are
    // freed on the host's executor when it gave one.
    static constexpr int64_t largestFreeAtOnce = int64_t{64} << 10;
    void letGoOf(std::vector<KittyGraphicsPayload> payloads);
    void letGoOf(KittyGraphicsPending::Pieces pieces);
    void finishTransmission(const KittyGraphicsControl &control, KittyPayloadResult loaded, bool display);
    void storeImage(const KittyGraphicsControl &control, KittyGraphicsPayload image, bool display);
    // Stores under `id` (replacing what held it), remembers the number, then evicts.
    void insertImage(KittyGraphicsPayload payload, uint32_t id, std::optional<uint32_t> number);
    // The stored image, refreshed as recently used; nothing when absent. Valid until the store
    // changes.
    const KittyGraphicsImage *lookupImage(uint32_t id);
    // Keeps the stored bytes within the terminal's kittyImageCacheLimitBytes, unused and oldest first.
    void evictImages();
    // Ids that an image cell of either screen or a placement record uses.
    std::unordered_set<uint32_t> referencedImageIds();
    // Drops one image and the numbers that name it; its cells and placements stay.
    void removeImage(uint32_t id);

    // --- Placements ------------------------------------------------------------------------------

    // Where each placement's stripes sit in a buffer: the first line holding one, and its column.
    using PlacementPositions = std::unordered_map<KittyPlacementKey, Position>;
    // Positions resolved so far through parent chains; nothing for a placement that cannot be placed.
    using PlacementMemo = std::unordered_map<KittyPlacementKey, std::optional<Position>>;
    // Where a relative placement goes (row as a line index), or the error text that refuses it. With
    // neither, the placement has no parent.
    struct ParentResolution {
        std::optional<Position> position;
        std::string_view error;
    };

    // Action "p".
    void putImage(const KittyGraphicsControl &control);
    // Shows one image with the control's placement keys; false (after its error reply) on failure,
    // and when the placement goes on elsewhere (a crop of a large image), which then answers itself.
    bool placeImage(const KittyGraphicsPayload &image, const KittyGraphicsControl &control,
                    std::optional<uint32_t> imageId, std::optional<uint32_t> imageNumber);
    ParentResolution resolveParent(const KittyGraphicsControl &control);
    // A placement's position on the active screen through its chain of parents.
    std::optional<Position>
    resolvePlacementPosition(KittyPlacementKey key, const PlacementPositions &positions, PlacementMemo &memo);
    PlacementPositions placementPositions(Buffer &screen);
    // Removes the placement with this key, stripes and record, before a new one takes the key.
    void replacePlacement(uint32_t imageId, uint32_t placementId);

    // --- Deletion --------------------------------------------------------------------------------
    // Columns are 0-based, rows line indexes of a buffer. Every worker removes the matching stripes
    // and records, then every stripe and record of a placement it touched.

    // Actions "d" and "D".
    void deletePlacements(const KittyGraphicsControl &control);
    // Those visible on the active screen.
    void deleteAllPlacements();
    void deletePlacementsById(uint32_t imageId, std::optional<uint32_t> placementId);
    void deletePlacementsAtCell(int64_t col, int64_t row, int64_t zIndex, bool anyZIndex);
    void deletePlacementsInColumn(int64_t col);
    void deletePlacementsInRow(int64_t row);
    void deletePlacementsByZIndex(int64_t zIndex);
    void deletePlacementsByIdRange(uint32_t low, uint32_t high);
    // The stripes of these placements, from every line of both screens.
    void removePlacementImages(const std::unordered_set<KittyPlacementKey> &keys);
    // Frees the stored images that no stripe and no record uses.
    void pruneUnreferencedImages();
    // Everything Kitty shows on `screen` and every placement made on it.
    void discardScreenGraphics(Buffer &screen, bool isAlternate);

    // --- State -----------------------------------------------------------------------------------

    KittyGraphicsState state;
    // Present only while a placement hands its image to the view.
    std::optional<KittyPlacementContext> placementContext;

private:
    enum class SearchedLines { visibleScreen, activeBuffer, bothBuffers };

    // Base64 text of the APC string being dispatched, taken from the parser with its whole string (no
    // copy: the bytes stay where they are), so that work elsewhere may read it after the call.
    struct TakenText {
        std::shared_ptr<StringBuffer> string;
        ByteSpan bytes;
        // Gives the string's pages back; on the thread that calls it.
        void letGo() const;
    };
    TakenText takeText(ByteSpan text);
    // Whether base64 text of this size, onto an upload holding `heldBytes` it is joined to, is decoded
    // (and joined) on the host's executor.
    bool decodesElsewhere(size_t textSize, size_t heldBytes = 0) const;
    // A chunk (m=1) of a pending upload decoded elsewhere, the input held meanwhile.
    void appendChunkElsewhere(ByteSpan payload);
    // The last chunk: decoded onto `upload` and the whole payload loaded elsewhere.
    void dispatchElsewhere(std::shared_ptr<KittyGraphicsPending> upload, ByteSpan payload);

    bool placeVirtualImage(const KittyGraphicsControl &control, std::optional<uint32_t> imageId);
    bool placeRealImage(const KittyGraphicsPayload &image, const KittyGraphicsControl &control,
                        std::optional<uint32_t> imageId, std::optional<uint32_t> imageNumber);
    // Crops on the host's executor, then places what is left and answers as a placement does.
    void cropElsewhere(const KittyGraphicsPayload &image, const KittyGraphicsControl &control,
                       std::optional<uint32_t> imageId, std::optional<uint32_t> imageNumber);
    // "X" and "Y" kept inside the first cell.
    std::pair<int64_t, int64_t> clampedPixelOffsets(const KittyGraphicsControl &control);
    // `noted` is where the image went, its row a line index.
    void moveCursorPastImage(const KittyGraphicsPayload &image, const KittyPlacementContext &context,
                             Position noted);
    // The screen rows of lines firstLine...lastLine of `screen`, when it is the active one.
    void markLinesDirty(const Buffer &screen, int64_t firstLine, int64_t lastLine);
    template <class ImageMatches, class RecordMatches>
    void deleteMatchingPlacements(SearchedLines searched, ImageMatches imageMatches,
                                  RecordMatches recordMatches);
    // Removes the stripes and records of these placements.
    void forgetPlacements(const std::unordered_set<KittyPlacementKey> &keys);

    Terminal &terminal_;
};

} // namespace kestrix
