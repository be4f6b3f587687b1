#pragma once

#include "Kestrix/rendering/KittyPlaceholderImages.h"
#include "Kestrix/rendering/gpu/BufferPool.h"
#include "Kestrix/rendering/gpu/GpuGeometry.h"
#include "Kestrix/rendering/gpu/GpuRecords.h"

#include <cstdint>
#include <memory>
#include <optional>
#include <unordered_map>
#include <vector>

namespace kestrix {

// What one row, or a whole frame, draws, in the order the layers are drawn: backgrounds, images under
// the text, glyphs of the grayscale and of the colour atlas, decorations (bars, then strokes from the
// grayscale atlas), then placeholder slices,
// images over the text and images from other protocols.
struct FrameDrawData {
    std::vector<ColorCell> backgroundCells;
    std::vector<TextCell> glyphCellsGray;
    std::vector<TextCell> glyphCellsColor;
    std::vector<ColorCell> decorationCells;
    std::vector<TextCell> decorationStrokeCells;
    std::vector<ImageDraw> underImageDraws;
    std::vector<ImageDraw> placeholderImageDraws;
    std::vector<ImageDraw> overImageDraws;
    std::vector<ImageDraw> otherImageDraws;
};

using RowDrawData = FrameDrawData;

// Appends every list of a row to the same list of the frame.
void appendRowToFrame(FrameDrawData &frame, const RowDrawData &row);

// Where the rows' vertex data lives between frames. Per row, each cached row keeps its lists in GPU
// buffers of its own, so a frame uploads only the rows that changed and can redraw just those; per
// frame, every frame copies all rows' lists into pooled buffers.
enum class MetalBufferingMode { perRowPersistent, perFrameAggregated };

// A band of pixel rows of the frame, y up, both ends included.
struct PixelBand {
    float bottom = 0;
    float top = 0;

    friend bool operator==(const PixelBand &, const PixelBand &) = default;
};

// The smallest band holding both; either may be missing.
std::optional<PixelBand> uniteBands(const std::optional<PixelBand> &a, const std::optional<PixelBand> &b);

// An image quad of a row, its vertices in a buffer of their own.
struct ImageDrawBuffer {
    std::shared_ptr<GpuTexture> texture;
    std::shared_ptr<GpuBuffer> buffer;
    int64_t vertexCount = 0;
    bool smooth = true;
};

// The buffers of one list of a row, in order. A draw reads a limited number of records from one
// buffer, so a longer list is spread over several, each full but the last; usually there is one.
using RowBufferParts = std::vector<std::shared_ptr<GpuBuffer>>;

// One row uploaded to the GPU, its lists in the order they are drawn. A list that is empty, or whose
// buffer the GPU refused, has no parts and a count of 0. Buffers are never written after they are
// filled: a row drawn anew gets new ones.
struct RowDrawBuffers {
    RowBufferParts backgroundBuffer;
    int64_t backgroundCount = 0;
    RowBufferParts glyphGrayBuffer;
    int64_t glyphGrayCount = 0;
    RowBufferParts glyphColorBuffer;
    int64_t glyphColorCount = 0;
    RowBufferParts decorationBuffer;
    int64_t decorationCount = 0;
    RowBufferParts decorationStrokeBuffer;
    int64_t decorationStrokeCount = 0;
    std::vector<ImageDrawBuffer> underImageBuffers;
    std::vector<ImageDrawBuffer> placeholderImageBuffers;
    std::vector<ImageDrawBuffer> overImageBuffers;
    std::vector<ImageDrawBuffer> otherImageBuffers;
    // The pixel rows anything of the row lands on; nothing for a row that draws nothing.
    std::optional<PixelBand> extent;
    // Tells these buffers from those of any other row or of this row drawn before; 0 for none.
    uint64_t serial = 0;
};

// The pixel rows the lists of a row draw on (frame pixels, y up).
std::optional<PixelBand> rowExtent(const RowDrawData &row);

// One frame: per row, each row's buffers (`rows`), else one list of each kind for the whole screen
// (`frame`); then the cursor drawn over them (its shape, then the character under a block cursor from
// either atlas).
struct DrawData {
    std::vector<RowDrawBuffers> rows;
    std::optional<FrameDrawData> frame;
    std::vector<ColorVertex> cursorColorVertices;
    std::vector<GlyphVertex> cursorGlyphVerticesGray;
    std::vector<GlyphVertex> cursorGlyphVerticesColor;
};

// The virtual (Unicode placeholder) Kitty placements of the active buffer by image id, each list in
// placement id order.
using MetalVirtualPlacements = VirtualPlacements;

// A row drawn earlier and the line it was drawn from: reused while the line at its index is the same
// line (its serial) unchanged since (its generation).
struct RowCacheEntry {
    uint64_t lineSerial = 0;
    uint64_t generation = 0;
    RowDrawData data;
    // Per row only: the row's lists on the GPU, made when first needed.
    std::optional<RowDrawBuffers> buffers;
};

// How much of the last frame build was drawn anew.
struct FrameBuildStats {
    int64_t rowsBuilt = 0;
    int64_t rowsReused = 0;
};

} // namespace kestrix
