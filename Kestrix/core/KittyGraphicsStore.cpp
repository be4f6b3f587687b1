// The Kitty image store: transmissions, access ticks and eviction under the byte limit.

#include "Kestrix/core/KittyGraphics.h"
#include "Kestrix/core/Terminal.h"
#include "Kestrix/core/WorkExecutor.h"
#include "Kestrix/graphics/KittyGraphicsErrors.h"
#include "Kestrix/graphics/KittyGraphicsMedia.h"
#include "Kestrix/graphics/KittyPlacementImage.h"
#include "Kestrix/model/GradualRelease.h"

#include <algorithm>

namespace kestrix {

namespace {

constexpr int64_t largestCacheLimit = 4294967296;
// The most a deflate stream inflates to per byte.
constexpr int64_t largestDeflateRatio = 1032;

KittyLocalMedia localMedia(const Terminal &terminal)
{
    return terminal.options().allowsKittyLocalMedia ? KittyLocalMedia::allowed : KittyLocalMedia::refused;
}

int64_t flooredDifference(int64_t total, int64_t amount)
{
    return std::max<int64_t>(total - amount, 0);
}

} // namespace

// Giving both an image id and an image number is refused before any payload work, so nothing is
// stored or loaded for such a command.
void KittyGraphics::transmitImage(const KittyGraphicsControl &control, std::vector<uint8_t> payload,
                                  bool display)
{
    if (control.imageId && control.imageNumber) {
        sendError(control, kittyerror::idAndNumberExclusive);
        return;
    }
    if (loadsElsewhere(control, payload.size())) {
        // The payload moves into the source and out again when the worker calls it, so the worker
        // gets the bytes without this thread touching them again.
        transmitImageElsewhere(
            control, [data = std::move(payload)]() mutable { return std::move(data); }, display);
        return;
    }
    // Done at once here: the payload is decoded, read or inflated on this thread and the result
    // stored or answered straight away.
    finishTransmission(control, loadKittyPayload(control, payload, localMedia(terminal_)), display);
}

bool KittyGraphics::loadsElsewhere(const KittyGraphicsControl &control, size_t payloadSize) const
{
    // With no executor every load happens at once, whatever its size.
    if (terminal_.workExecutor() == nullptr) {
        return false;
    }
    if (control.transmission != 'd') {
        // A file or shared-memory object is read for its whole size, which only reading tells;
        // refused media are answered at once.
        return localMedia(terminal_) == KittyLocalMedia::allowed;
    }
    if (!control.compression) {
        // Plain direct data only needs copying, so above 64 KiB it goes elsewhere.
        return static_cast<int64_t>(payloadSize) > largestCopyAtOnce;
    }
    const KittyInflationLimit limit = kittyInflationLimit(control);
    if (limit.isExactSize) {
        return limit.bytes > largestInflationAtOnce;
    }
    // An encoded image's inflated size is known only once inflated: deflate's best ratio bounds it.
    return static_cast<int64_t>(payloadSize) > largestInflationAtOnce / largestDeflateRatio;
}

// What follows the command waits unparsed while a worker loads it, so replies, placements and text
// keep the order the host sent them in, and the window's thread stays free.
void KittyGraphics::transmitImageElsewhere(const KittyGraphicsControl &control, PayloadSource payload,
                                           bool display)
{
    // The worker writes the result here and the finishing callback reads it; the slot is shared
    // because the two run as separate callbacks.
    auto loaded = std::make_shared<std::optional<KittyPayloadResult>>();
    terminal_.runElsewhere(
        [loaded, control, payload = std::move(payload), media = localMedia(terminal_)](const WorkStop &stop) {
            *loaded = loadKittyPayload(control, payload(), media, &stop);
        },
        [this, loaded, control, display] {
            // An empty slot, left when the worker never filled it, is answered as a bad payload.
            finishTransmission(control, std::move(*loaded).value_or(kittyerror::badPayload), display);
        },
        [this, control] { sendError(control, kittyerror::timedOut); });
}

void KittyGraphics::finishTransmission(const KittyGraphicsControl &control, KittyPayloadResult loaded,
                                       bool display)
{
    // A loaded result is either an error message or a payload; the message becomes the reply and
    // nothing is stored.
    if (const auto *message = std::get_if<std::string_view>(&loaded)) {
        sendError(control, *message);
        return;
    }
    storeImage(control, std::move(std::get<KittyGraphicsPayload>(loaded)), display);
}

void KittyGraphics::storeImage(const KittyGraphicsControl &control, KittyGraphicsPayload image, bool display)
{
    uint32_t id = 0;
    // A number always gets a fresh id from the counter, even when an id was also given. For
    // example, with the counter at 4294967295 the image takes that id and the counter wraps to 0,
    // so the next numbered image gets 1.
    if (control.imageNumber) {
        // The counter wraps; 0 means "no image" in the protocol, so it is never handed out.
        id = state.nextImageId == 0 ? 1 : state.nextImageId;
        state.nextImageId = id + 1;
    } else if (control.imageId) {
        id = *control.imageId;
    } else {
        // Without an id nothing is stored and nothing answered; a display still shows the image.
        if (display) {
            placeImage(image, control, std::nullopt, std::nullopt);
        }
        return;
    }
    // The image stays at hand for the placement even when eviction drops it from the store at once.
    insertImage(image, id, control.imageNumber);
    // A failed placement has already sent its own error reply, and one that goes on elsewhere
    // answers later itself, so no OK is sent here; the image stays stored either way.
    if (display && !placeImage(image, control, id, control.imageNumber)) {
        return;
    }
    sendOk(control, id, control.imageNumber, control.placementId);
}

void KittyGraphics::insertImage(KittyGraphicsPayload payload, uint32_t id, std::optional<uint32_t> number)
{
    // The tick is taken before the old image under this id is dropped, so a replacement counts as
    // the most recently used image.
    const uint64_t tick = state.nextImageAccessTick++;
    if (const auto old = state.imagesById.find(id); old != state.imagesById.end()) {
        // Floored at zero so the running total can never go negative, even if it ever disagrees
        // with the stored sizes.
        state.totalImageBytes = flooredDifference(state.totalImageBytes, old->second.byteSize);
        letGoOf({std::move(old->second.payload)});
    }
    const auto byteSize = static_cast<int64_t>(payload.bytes().size());
    // Each insertion gets a new revision, so an id that is replaced can be told apart from its
    // earlier content.
    const uint64_t revision = ++state.transmissionRevision;
    state.imagesById.insert_or_assign(id, KittyGraphicsImage{std::move(payload), byteSize, tick, revision});
    state.totalImageBytes += byteSize;
    if (number) {
        state.imageNumbers[*number] = id;
    }
    // Eviction runs after the number is recorded, so an evicted image's number is removed with it
    // by removeImage.
    evictImages();
}

const KittyGraphicsImage *KittyGraphics::lookupImage(uint32_t id)
{
    const auto found = state.imagesById.find(id);
    if (found == state.imagesById.end()) {
        return nullptr;
    }
    // Touching an image on lookup moves it to the end of eviction's oldest-first order.
    found->second.lastAccessTick = state.nextImageAccessTick++;
    return &found->second;
}

void KittyGraphics::removeImage(uint32_t id)
{
    const auto found = state.imagesById.find(id);
    if (found == state.imagesById.end()) {
        return;
    }
    state.totalImageBytes = flooredDifference(state.totalImageBytes, found->second.byteSize);
    letGoOf({std::move(found->second.payload)});
    state.imagesById.erase(found);
    // Several numbers may map to one id; every number naming it is removed.
    std::erase_if(state.imageNumbers, [id](const auto &entry) { return entry.second == id; });
}

std::unordered_set<uint32_t> KittyGraphics::referencedImageIds()
{
    std::unordered_set<uint32_t> ids;
    // Both screens are scanned, not only the active one, so images shown on the inactive screen
    // count as in use.
    for (Buffer *each : {terminal_.normalBuffer_.get(), terminal_.altBuffer_.get()}) {
        if (!each->hasLinesWithImages()) {
            continue;
        }
        CircularBufferLineList &lines = each->lines();
        for (int64_t row = 0; row < lines.count(); ++row) {
            const BufferLine &line = lines[row];
            if (!line.images) {
                continue;
            }
            for (const std::shared_ptr<TerminalImage> &image : *line.images) {
                const auto *kitty = dynamic_cast<const KittyPlacementImage *>(image.get());
                if (kitty != nullptr && kitty->kittyIsKitty && kitty->kittyImageId) {
                    ids.insert(*kitty->kittyImageId);
                }
            }
        }
    }
    // Records count even when their stripes are gone, e.g. virtual placements.
    for (const auto &[key, record] : state.placementsByKey) {
        ids.insert(record.imageId);
    }
    return ids;
}

void KittyGraphics::evictImages()
{
    // A negative limit is treated as 0, which evicts every stored image, including the one just
    // inserted; that one has the newest tick and so goes last.
    const int64_t limit =
        std::clamp<int64_t>(terminal_.options_.kittyImageCacheLimitBytes, 0, largestCacheLimit);
    if (state.totalImageBytes <= limit) {
        return;
    }
    const std::unordered_set<uint32_t> referenced = referencedImageIds();
    // Unused images go first; only when they are all gone do images in use follow. Oldest first.
    for (const bool takeReferenced : {false, true}) {
        std::vector<std::pair<uint64_t, uint32_t>> candidates;
        for (const auto &[id, image] : state.imagesById) {
            if (takeReferenced || !referenced.contains(id)) {
                candidates.emplace_back(image.lastAccessTick, id);
            }
        }
        // Pairs sort by tick first, so the least recently used image is removed first. For
        // example, with 10 MB stored and an 8 MB limit, unused images go oldest first until the
        // total is at most 8 MB.
        std::sort(candidates.begin(), candidates.end());
        for (const auto &[tick, id] : candidates) {
            removeImage(id);
            if (state.totalImageBytes <= limit) {
                return;
            }
        }
    }
}

void KittyGraphics::letGoOf(std::vector<KittyGraphicsPayload> payloads)
{
    size_t bytes = 0;
    for (const KittyGraphicsPayload &payload : payloads) {
        bytes += payload.bytes().size();
    }
    WorkExecutor *executor = terminal_.workExecutor();
    // Returning here ends the vector's life at the end of this call, so small payloads are freed
    // at once on this thread.
    if (executor == nullptr || static_cast<int64_t>(bytes) <= largestFreeAtOnce) {
        return;
    }
    executor->run(
        [held = std::make_shared<std::vector<KittyGraphicsPayload>>(std::move(payloads))] {
            for (KittyGraphicsPayload &payload : *held) {
                payload.letGoGradually();
            }
            held->clear();
        },
        {});
}

void KittyGraphics::letGoOf(KittyGraphicsPending::Pieces pieces)
{
    size_t bytes = 0;
    for (const std::vector<uint8_t> &piece : pieces) {
        // Capacity, not size, is counted, because the pages a vector holds follow its capacity.
        bytes += piece.capacity();
    }
    WorkExecutor *executor = terminal_.workExecutor();
    if (executor == nullptr || static_cast<int64_t>(bytes) <= largestFreeAtOnce) {
        return;
    }
    executor->run(
        [held = std::make_shared<KittyGraphicsPending::Pieces>(std::move(pieces))] {
            for (std::vector<uint8_t> &piece : *held) {
                // Each piece's pages are given back over its whole capacity, the same span counted
                // above.
                givePagesBackGradually(piece.data(), piece.capacity());
            }
            held->clear();
        },
        {});
}

} // namespace kestrix
