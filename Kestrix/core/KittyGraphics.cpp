// Kitty graphics commands: intake of APC "G" strings, chunked uploads, dispatch by action, the OK
// and error replies, and clearing everything on a reset.

#include "Kestrix/core/KittyGraphics.h"

#include "Kestrix/core/Terminal.h"
#include "Kestrix/core/WorkExecutor.h"
#include "Kestrix/graphics/KittyGraphicsErrors.h"
#include "Kestrix/graphics/KittyGraphicsMedia.h"
#include "Kestrix/model/Base64.h"
#include "Kestrix/model/GradualRelease.h"

#include <cassert>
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
    if ((control.action == 'd' || control.action == 'D') && pending) {
        letGoOf(pending->dropData());
        pending.reset();
    }
    // While an upload is pending, a chunk's own keys do not count: only its payload does.
    if (control.more == 1) {
        if (!pending) {
            pending.emplace(control);
        }
        if (decodesElsewhere(payload.size())) {
            appendChunkElsewhere(payload);
            return;
        }
        pending->appendChunk(payload);
        if (pending->isRefused) {
            letGoOf(pending->dropData());
        }
        return;
    }
    auto upload =
        std::make_shared<KittyGraphicsPending>(pending ? std::move(*pending) : KittyGraphicsPending(control));
    pending.reset();
    const KittyGraphicsControl first = upload->control;
    const bool readsPayload = first.action == 'q' || first.action == 't' || first.action == 'T';
    const bool refusedAtOnce = first.action != 'q' && first.imageId && first.imageNumber;
    if (!readsPayload || refusedAtOnce) {
        // The payload plays no part: it is not decoded, and a large string goes with what the upload held.
        letGoOf(upload->dropData());
        if (decodesElsewhere(payload.size())) {
            const TakenText text = takeText(payload);
            terminal_.workExecutor()->run([text] { text.letGo(); }, {});
        }
        dispatchAction(first, {});
        return;
    }
    if (decodesElsewhere(payload.size(), upload->size())) {
        dispatchElsewhere(std::move(upload), payload);
        return;
    }
    upload->appendChunk(payload);
    // Decoded into storage of its own: handling the command may feed the parser whose string
    // `payload` points into.
    dispatchAction(first, upload->takeData());
}

bool KittyGraphics::decodesElsewhere(size_t textSize, size_t heldBytes) const
{
    // Joining the pieces copies them all; the text decodes to at most three bytes in four.
    return terminal_.workExecutor() != nullptr &&
           (textSize > largestBase64DecodedAtOnce ||
            static_cast<int64_t>(heldBytes + textSize / 4 * 3) > largestCopyAtOnce);
}

KittyGraphics::TakenText KittyGraphics::takeText(ByteSpan text)
{
    if (text.empty()) {
        return {};
    }
    EscapeSequenceParser &parser = *terminal_.parser_;
    assert(parser.isInApcString(text));
    auto string = std::make_shared<StringBuffer>();
    parser.takeApcString(*string);
    // The bytes did not move: the span reads the taken string.
    return {std::move(string), text};
}

void KittyGraphics::TakenText::letGo() const
{
    if (string) {
        givePagesBackGradually(string->data(), string->size());
        string->release();
    }
}

// The chunk waits for its turn as the upload's next piece: what follows it waits unparsed.
void KittyGraphics::appendChunkElsewhere(ByteSpan payload)
{
    auto upload = std::make_shared<KittyGraphicsPending>(std::move(*state.pending));
    state.pending.reset();
    const KittyGraphicsControl control = upload->control;
    terminal_.runElsewhere(
        [upload, text = takeText(payload)](const WorkStop &) {
            upload->appendChunk(text.bytes);
            text.letGo();
            if (upload->isRefused) {
                upload->dropData();
            }
        },
        [this, upload] { state.pending = std::move(*upload); },
        [this, control] {
            // The rest of an upload whose chunk was given up is refused, and its last chunk answered so.
            state.pending.emplace(control);
            state.pending->isRefused = true;
        });
}

void KittyGraphics::dispatchElsewhere(std::shared_ptr<KittyGraphicsPending> upload, ByteSpan payload)
{
    const KittyGraphicsControl control = upload->control;
    PayloadSource source = [upload = std::move(upload), text = takeText(payload)] {
        upload->appendChunk(text.bytes);
        text.letGo();
        return upload->takeData();
    };
    if (control.action == 'q') {
        queryImageElsewhere(control, std::move(source));
    } else {
        transmitImageElsewhere(control, std::move(source), control.action == 'T');
    }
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
    KittyGraphicsControl direct = control;
    direct.transmission = 'd';
    if (!loadsElsewhere(direct, payload.size())) {
        if (decodeKittyDirectPayload(control, payload)) {
            sendOk(control, control.imageId, control.imageNumber, control.placementId);
        } else {
            sendError(control, kittyerror::badPayload);
        }
        return;
    }
    queryImageElsewhere(control, [data = std::move(payload)]() mutable { return std::move(data); });
}

void KittyGraphics::queryImageElsewhere(const KittyGraphicsControl &control, PayloadSource payload)
{
    const auto answer = [this, control](bool valid) {
        if (valid) {
            sendOk(control, control.imageId, control.imageNumber, control.placementId);
        } else {
            sendError(control, kittyerror::badPayload);
        }
    };
    auto valid = std::make_shared<bool>(false);
    terminal_.runElsewhere(
        [valid, control, payload = std::move(payload)](const WorkStop &stop) {
            *valid = decodeKittyDirectPayload(control, payload(), &stop).has_value();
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
    std::vector<KittyGraphicsPayload> payloads;
    payloads.reserve(state.imagesById.size());
    for (auto &[id, image] : state.imagesById) {
        payloads.push_back(std::move(image.payload));
    }
    state.imagesById.clear();
    letGoOf(std::move(payloads));
    state.imageNumbers.clear();
    state.placementsByKey.clear();
    state.totalImageBytes = 0;
    state.nextImageAccessTick = 1;
    terminal_.markAllRowsDirty();
}

} // namespace kestrix
