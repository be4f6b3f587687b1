// Kitty graphics commands: intake of APC "G" strings, chunked uploads, dispatch by action, the OK
// and error replies, and clearing everything on a reset.

#include "Kestrix/core/KittyGraphics.h"

#include "Kestrix/core/Terminal.h"
#include "Kestrix/graphics/KittyGraphicsErrors.h"
#include "Kestrix/graphics/KittyGraphicsMedia.h"

#include <memory>
#include <string>

namespace kestrix {

namespace {

void appendKey(std::string &text, std::string_view key, uint32_t value)
{
    if (text.size() > 1) {
        text += ',';
    }
    text += key;
    text += '=';
    text += std::to_string(value);
}

// The protocol answers only a client that named its image: without "i" or "I" a reply would reach
// the client's shell as typed input.
bool wantsKittyReply(const KittyGraphicsControl &control)
{
    return control.suppressResponses == 0 && (control.imageId || control.imageNumber);
}

} // namespace

KittyGraphics::KittyGraphics(Terminal &terminal)
    : terminal_(terminal)
{
}

void KittyGraphics::handleCommand(ByteSpan data)
{
    const auto [control, payload] = parseKittyGraphicsControl(data);
    std::optional<KittyGraphicsPending> &pending = state.pending;
    if (control.action == 'd' || control.action == 'D') {
        pending.reset();
    }
    // While an upload is pending, a chunk's own keys do not count: only its payload does.
    if (control.more == 1) {
        if (!pending) {
            pending.emplace(control);
        }
        pending->appendChunk(payload);
        return;
    }
    KittyGraphicsPending upload = pending ? std::move(*pending) : KittyGraphicsPending(control);
    pending.reset();
    upload.appendChunk(payload);
    // Decoded into storage of its own: handling the command may feed the parser whose string
    // `payload` points into.
    dispatchAction(upload.control, upload.takeData());
}

void KittyGraphics::dispatchAction(const KittyGraphicsControl &control, std::vector<uint8_t> payload)
{
    switch (control.action) {
    case 'q':
        queryImage(control, std::move(payload));
        return;
    case 't':
        transmitImage(control, std::move(payload), false);
        return;
    case 'T':
        transmitImage(control, std::move(payload), true);
        return;
    case 'p':
        putImage(control);
        return;
    case 'd':
    case 'D':
        deletePlacements(control);
        return;
    default:
        sendError(control, kittyerror::unsupportedAction);
        return;
    }
}

// A query checks the payload as a direct transmission, whatever the medium key says, and keeps
// nothing; checking a large payload runs elsewhere as loading it would.
void KittyGraphics::queryImage(const KittyGraphicsControl &control, std::vector<uint8_t> payload)
{
    const auto answer = [this, control](bool valid) {
        if (valid) {
            sendOk(control, control.imageId, control.imageNumber, control.placementId);
        } else {
            sendError(control, kittyerror::badPayload);
        }
    };
    KittyGraphicsControl direct = control;
    direct.transmission = 'd';
    if (!loadsElsewhere(direct, payload.size())) {
        answer(decodeKittyDirectPayload(control, payload).has_value());
        return;
    }
    auto valid = std::make_shared<bool>(false);
    terminal_.runElsewhere(
        [valid, control, data = std::move(payload)](const WorkStop &stop) {
            *valid = decodeKittyDirectPayload(control, data, &stop).has_value();
        },
        [answer, valid] { answer(*valid); }, [this, control] { sendError(control, kittyerror::timedOut); });
}

void KittyGraphics::sendError(const KittyGraphicsControl &control, std::string_view message)
{
    if (!wantsKittyReply(control)) {
        return;
    }
    // An error names the image by its id, else by its number, never both and never the placement.
    std::string text = "G";
    if (control.imageId) {
        appendKey(text, "i", *control.imageId);
    } else {
        appendKey(text, "I", *control.imageNumber);
    }
    text += ';';
    text += message;
    terminal_.sendReply({terminal_.cc_.send8bit ? "\x9f" : "\x1b_", text, terminal_.st()});
}

void KittyGraphics::sendOk(const KittyGraphicsControl &control, std::optional<uint32_t> imageId,
                           std::optional<uint32_t> imageNumber, std::optional<uint32_t> placementId)
{
    if (!wantsKittyReply(control)) {
        return;
    }
    std::string text = "G";
    if (imageId) {
        appendKey(text, "i", *imageId);
    }
    if (imageNumber) {
        appendKey(text, "I", *imageNumber);
    }
    if (placementId) {
        appendKey(text, "p", *placementId);
    }
    text += ";OK";
    terminal_.sendReply({terminal_.cc_.send8bit ? "\x9f" : "\x1b_", text, terminal_.st()});
}

void KittyGraphics::clear()
{
    for (Buffer *each : {terminal_.normalBuffer_.get(), terminal_.altBuffer_.get()}) {
        if (!each->hasLinesWithImages()) {
            continue;
        }
        CircularBufferLineList &lines = each->lines();
        for (int64_t row = 0; row < lines.count(); ++row) {
            each->clearLineImages(row);
        }
    }
    // The pending upload and the id counters survive a reset.
    state.imagesById.clear();
    state.imageNumbers.clear();
    state.placementsByKey.clear();
    state.totalImageBytes = 0;
    state.nextImageAccessTick = 1;
    terminal_.markAllRowsDirty();
}

} // namespace kestrix
