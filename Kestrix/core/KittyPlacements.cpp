// Kitty placements: the put action, showing an image at the cursor or relative to another
// placement, virtual placements for Unicode placeholders, and where the cursor goes afterwards.

#include "Kestrix/core/KittyGraphics.h"
#include "Kestrix/core/SaturatingArithmetic.h"
#include "Kestrix/core/Terminal.h"
#include "Kestrix/core/TerminalDelegate.h"
#include "Kestrix/graphics/KittyGraphicsErrors.h"
#include "Kestrix/graphics/KittyImageCrop.h"
#include "Kestrix/graphics/KittyImageDecoding.h"

#include <algorithm>
#include <cmath>

namespace kestrix {

namespace {

bool asksForCrop(const KittyGraphicsControl &control)
{
    return control.cropX != 0 || control.cropY != 0 || control.cropWidth != 0 || control.cropHeight != 0;
}

std::optional<KittyImageSize> pixelSizeOf(const KittyGraphicsPayload &image)
{
    if (image.isRgba()) {
        return KittyImageSize{image.width(), image.height()};
    }
    return kittyEncodedImageSize(image.bytes());
}

// The cells that `pixels` cover at `cellSize` pixels each: at least one, and never past the largest
// count for an extent a host made absurd.
int64_t cellsCovering(double pixels, int64_t cellSize)
{
    const double cells = std::ceil(pixels / static_cast<double>(cellSize));
    if (!(cells < 9.0e18)) {
        return INT64_MAX;
    }
    return std::max<int64_t>(static_cast<int64_t>(cells), 1);
}

} // namespace

// MARK: Put and place

void KittyGraphics::putImage(const KittyGraphicsControl &control)
{
    // A number is tried first; one that names no image falls back to the id.
    if (control.imageNumber) {
        if (const auto number = state.imageNumbers.find(*control.imageNumber);
            number != state.imageNumbers.end()) {
            const uint32_t id = number->second;
            if (const KittyGraphicsImage *stored = lookupImage(id)) {
                const KittyGraphicsPayload image = stored->payload;
                if (placeImage(image, control, id, control.imageNumber)) {
                    sendOk(control, id, control.imageNumber, control.placementId);
                }
                return;
            }
        }
    }
    if (control.imageId) {
        if (const KittyGraphicsImage *stored = lookupImage(*control.imageId)) {
            const KittyGraphicsPayload image = stored->payload;
            if (placeImage(image, control, control.imageId, std::nullopt)) {
                sendOk(control, control.imageId, std::nullopt, control.placementId);
            }
            return;
        }
    }
    sendError(control, kittyerror::imageNotFound);
}

bool KittyGraphics::placeImage(const KittyGraphicsPayload &image, const KittyGraphicsControl &control,
                               std::optional<uint32_t> imageId, std::optional<uint32_t> imageNumber)
{
    if (control.unicodePlaceholder == 1) {
        return placeVirtualImage(control, imageId);
    }
    return placeRealImage(image, control, imageId, imageNumber);
}

std::pair<int64_t, int64_t> KittyGraphics::clampedPixelOffsets(const KittyGraphicsControl &control)
{
    int64_t x = std::max<int64_t>(control.pixelOffsetX, 0);
    int64_t y = std::max<int64_t>(control.pixelOffsetY, 0);
    TerminalDelegate *delegate = terminal_.delegate();
    if ((x > 0 || y > 0) && delegate != nullptr) {
        if (const std::optional<CellPixelSize> cell = delegate->terminalCellPixelSize(terminal_)) {
            x = std::min(x, std::max<int64_t>(cell->width - 1, 0));
            y = std::min(y, std::max<int64_t>(cell->height - 1, 0));
        }
    }
    return {x, y};
}

bool KittyGraphics::placeVirtualImage(const KittyGraphicsControl &control, std::optional<uint32_t> imageId)
{
    if (control.parentImageId || control.parentPlacementId) {
        sendError(control, kittyerror::virtualPlacementWithParent);
        return false;
    }
    if (!imageId) {
        return true;
    }
    uint32_t placementId = 0;
    if (control.placementId) {
        placementId = *control.placementId;
    } else {
        // 0 is no placement id, so the counter skips it when it wraps.
        placementId = state.nextPlacementId == 0 ? 1 : state.nextPlacementId;
        state.nextPlacementId = placementId + 1;
    }
    replacePlacement(*imageId, placementId);
    const auto [offsetX, offsetY] = clampedPixelOffsets(control);
    KittyPlacementRecord record;
    record.imageId = *imageId;
    record.placementId = placementId;
    record.pixelOffsetX = offsetX;
    record.pixelOffsetY = offsetY;
    record.col = terminal_.buffer_->x();
    record.row = terminal_.buffer_->y() + terminal_.buffer_->yBase();
    record.cols = std::max<int64_t>(control.columns, 0);
    record.rows = std::max<int64_t>(control.rows, 0);
    record.zIndex = control.zIndex;
    record.isVirtual = true;
    record.isAlternateBuffer = terminal_.isAlternateBufferActive();
    state.placementsByKey.insert_or_assign(KittyPlacementKey{*imageId, placementId}, record);
    return true;
}

bool KittyGraphics::placeRealImage(const KittyGraphicsPayload &image, const KittyGraphicsControl &control,
                                   std::optional<uint32_t> imageId, std::optional<uint32_t> imageNumber)
{
    const ParentResolution parent = resolveParent(control);
    if (!parent.error.empty()) {
        sendError(control, parent.error);
        return false;
    }
    std::optional<KittyGraphicsPayload> shown = image;
    if (asksForCrop(control)) {
        // Decoding an encoded image, or copying out much of a large one, is long work.
        if (terminal_.workExecutor() != nullptr &&
            (image.isPng() || static_cast<int64_t>(image.bytes().size()) > largestCopyAtOnce)) {
            cropElsewhere(image, control, imageId, imageNumber);
            return false;
        }
        KittyCropResult crop =
            cropKittyImage(image, control.cropX, control.cropY, control.cropWidth, control.cropHeight);
        if (!crop.image) {
            sendError(control, crop.error);
            return false;
        }
        shown = std::move(crop.image);
    }
    Buffer &b = *terminal_.buffer_;
    // The cursor may only be taken to a row of the screen: the view places the image from there.
    const bool isRelative = parent.position.has_value();
    if (isRelative) {
        const int64_t screenRow = saturatingSubtract(parent.position->row, b.yBase());
        if (screenRow < 0 || screenRow >= terminal_.rows_) {
            sendError(control, kittyerror::placementOutOfRange);
            return false;
        }
    }
    const auto [offsetX, offsetY] = clampedPixelOffsets(control);
    KittyPlacementContext context;
    context.imageId = imageId ? imageId : control.imageId;
    context.imageNumber = imageNumber ? imageNumber : control.imageNumber;
    context.placementId = control.placementId;
    context.parentImageId = control.parentImageId;
    context.parentPlacementId = control.parentPlacementId;
    context.parentOffsetH = control.offsetH;
    context.parentOffsetV = control.offsetV;
    context.zIndex = control.zIndex;
    context.widthRequest =
        control.columns >= 1 ? ImageSizeRequest::cells(control.columns) : ImageSizeRequest::automatic();
    context.heightRequest =
        control.rows >= 1 ? ImageSizeRequest::cells(control.rows) : ImageSizeRequest::automatic();
    context.preserveAspectRatio = control.columns == 0 || control.rows == 0;
    context.cursorPolicy = control.cursorPolicy;
    context.isRelative = isRelative;
    context.pixelOffsetX = offsetX;
    context.pixelOffsetY = offsetY;

    if (context.imageId && context.placementId) {
        replacePlacement(*context.imageId, *context.placementId);
    }
    const int64_t savedX = b.x();
    const int64_t savedY = b.y();
    if (isRelative) {
        b.setY(parent.position->row - b.yBase());
        b.setX(std::clamp<int64_t>(parent.position->col, 0, terminal_.cols_ - 1));
    }
    const Position noted{b.x(), b.y() + b.yBase()};

    std::optional<KittyPlacementContext> previousContext = std::move(placementContext);
    placementContext = context;
    if (TerminalDelegate *delegate = terminal_.delegate()) {
        if (shown->isRgba()) {
            delegate->terminalBitmapImage(terminal_, shown->sharedBytes(), shown->width(), shown->height());
        } else {
            delegate->terminalInlineImage(terminal_, shown->sharedBytes(), context.widthRequest,
                                          context.heightRequest, context.preserveAspectRatio);
        }
    }
    if (isRelative || control.cursorPolicy == 1) {
        b.setX(savedX);
        b.setY(savedY);
    } else {
        moveCursorPastImage(*shown, context, noted);
    }
    placementContext = std::move(previousContext);
    return true;
}

// What follows the placement waits meanwhile, so its reply and the cursor's move keep their order.
void KittyGraphics::cropElsewhere(const KittyGraphicsPayload &image, const KittyGraphicsControl &control,
                                  std::optional<uint32_t> imageId, std::optional<uint32_t> imageNumber)
{
    auto cropped = std::make_shared<KittyCropResult>();
    terminal_.runElsewhere(
        [cropped, image, control](const WorkStop &stop) {
            *cropped = cropKittyImage(image, control.cropX, control.cropY, control.cropWidth,
                                      control.cropHeight, &stop);
        },
        [this, cropped, control, imageId, imageNumber] {
            if (!cropped->image) {
                sendError(control, cropped->error);
                return;
            }
            KittyGraphicsControl uncropped = control;
            uncropped.cropX = uncropped.cropY = uncropped.cropWidth = uncropped.cropHeight = 0;
            if (placeRealImage(*cropped->image, uncropped, imageId, imageNumber)) {
                sendOk(control, imageId, imageNumber, control.placementId);
            }
        },
        [this, control] { sendError(control, kittyerror::timedOut); });
}

void KittyGraphics::moveCursorPastImage(const KittyGraphicsPayload &image,
                                        const KittyPlacementContext &context, Position noted)
{
    Buffer &b = *terminal_.buffer_;
    TerminalDelegate *delegate = terminal_.delegate();
    // Copied out of the optional once; optimised GCC builds otherwise see its fields as maybe unset.
    const std::optional<CellPixelSize> reportedCell =
        delegate != nullptr ? delegate->terminalCellPixelSize(terminal_) : std::optional<CellPixelSize>();
    const bool hasCellSize = reportedCell.has_value();
    const CellPixelSize cell = reportedCell.value_or(CellPixelSize{});
    const int64_t requestedCols =
        context.widthRequest.kind == ImageSizeRequest::Kind::cells ? context.widthRequest.value : 0;
    const int64_t requestedRows =
        context.heightRequest.kind == ImageSizeRequest::Kind::cells ? context.heightRequest.value : 0;
    std::optional<std::pair<int64_t, int64_t>> covered;
    if (requestedCols >= 1 && requestedRows >= 1) {
        covered = {requestedCols, requestedRows};
    } else if (hasCellSize && cell.width >= 1 && cell.height >= 1) {
        if (const std::optional<KittyImageSize> size = pixelSizeOf(image);
            size && size->width >= 1 && size->height >= 1) {
            const auto imageWidth = static_cast<double>(size->width);
            const auto imageHeight = static_cast<double>(size->height);
            double width = requestedCols >= 1
                               ? static_cast<double>(requestedCols) * static_cast<double>(cell.width)
                               : imageWidth;
            double height = requestedRows >= 1
                                ? static_cast<double>(requestedRows) * static_cast<double>(cell.height)
                                : imageHeight;
            if (context.preserveAspectRatio && requestedRows >= 1) {
                width = height * imageWidth / imageHeight;
            } else if (context.preserveAspectRatio && requestedCols >= 1) {
                height = width * imageHeight / imageWidth;
            }
            covered = {cellsCovering(static_cast<double>(context.pixelOffsetX) + width, cell.width),
                       cellsCovering(static_cast<double>(context.pixelOffsetY) + height, cell.height)};
        }
    }
    if (covered) {
        // The cell right after the image's last cell: on its last row, right of its last column.
        // Programs print their next line from there, so nothing leaves a blank line under an image.
        const auto [coveredCols, coveredRows] = *covered;
        const int64_t lastRowOffset = coveredRows - 1;
        const int64_t col =
            std::clamp<int64_t>(saturatingAdd(noted.col, coveredCols), 0, terminal_.cols_ - 1);
        if (hasCellSize) {
            // The view has already scrolled the image's rows onto the screen.
            const int64_t row = saturatingSubtract(saturatingAdd(noted.row, lastRowOffset), b.yBase());
            b.setY(std::clamp<int64_t>(row, 0, terminal_.rows_ - 1));
        } else {
            b.setY(std::clamp<int64_t>(noted.row - b.yBase(), 0, terminal_.rows_ - 1));
            b.setX(std::clamp<int64_t>(noted.col, 0, terminal_.cols_ - 1));
            // Past a screenful every further line feed only adds blank lines; a host cannot ask for
            // billions of them.
            for (int64_t step = std::min(lastRowOffset, terminal_.rows_); step > 0; --step) {
                terminal_.cmdIndex();
            }
        }
        b.setX(col);
    }
    terminal_.clampCursor(true);
}

// Stripes bear a placement's key only while its record is kept (the record goes with them, or after
// them), so a key without a record has nothing on the lines to look for: a host placing image after
// image under new ids does not have every line searched each time.
void KittyGraphics::replacePlacement(uint32_t imageId, uint32_t placementId)
{
    const KittyPlacementKey key{imageId, placementId};
    if (state.placementsByKey.erase(key) == 0) {
        return;
    }
    removePlacementImages({key});
}

void KittyGraphics::recordPlacement(const KittyPlacementContext &context, int64_t col, int64_t row,
                                    int64_t cols, int64_t rows)
{
    if (!context.imageId || !context.placementId) {
        return;
    }
    state.placementsByKey[{*context.imageId, *context.placementId}] = KittyPlacementRecord{
        .imageId = *context.imageId,
        .placementId = *context.placementId,
        .parentImageId = context.parentImageId,
        .parentPlacementId = context.parentPlacementId,
        .parentOffsetH = context.parentOffsetH,
        .parentOffsetV = context.parentOffsetV,
        .pixelOffsetX = context.pixelOffsetX,
        .pixelOffsetY = context.pixelOffsetY,
        .col = col,
        .row = row,
        .cols = cols,
        .rows = rows,
        .zIndex = context.zIndex,
        .isVirtual = false,
        .isAlternateBuffer = terminal_.isAlternateBufferActive(),
    };
}

} // namespace kestrix
