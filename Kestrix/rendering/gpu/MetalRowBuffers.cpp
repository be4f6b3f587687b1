// Rows kept on the GPU between frames: each cached row's lists in buffers of its own, drawn layer by
// layer across the rows, into a picture of the rows that frames keep and redraw only where rows changed.

#include "Kestrix/rendering/gpu/GlResources.h"
#include "Kestrix/rendering/gpu/MetalTerminalRenderer.h"

#include <QOpenGLFunctions_3_3_Core>

#include <algorithm>
#include <cmath>

namespace kestrix {

namespace {

// Uploads a list into as many buffers as the draws that read it need; no parts when it is empty or a
// buffer is refused.
template <typename Record>
int64_t uploadList(GpuBufferFactory *factory, int64_t perDraw, const std::vector<Record> &records,
                   RowBufferParts &parts)
{
    // Cleared first, so reused parts never keep buffers from an earlier upload.
    parts.clear();
    if (factory == nullptr || records.empty()) {
        return 0;
    }
    // The records are cut into chunks of `perDraw`, each in its own buffer. For example, 2500
    // records with `perDraw` 1000 give buffers of 1000, 1000 and 500 records. `perDraw` is at
    // least 1 when it comes from `recordsPerDraw`, so the loop advances.
    const auto step = static_cast<size_t>(perDraw);
    for (size_t first = 0; first < records.size(); first += step) {
        const size_t count = std::min(step, records.size() - first);
        const auto bytes = static_cast<int64_t>(count * sizeof(Record));
        std::shared_ptr<GpuBuffer> buffer = factory->makeBuffer(bytes);
        if (!buffer) {
            // All or nothing: one refused buffer drops the whole list and the count becomes 0, so
            // a row never draws part of a list.
            parts.clear();
            return 0;
        }
        buffer->write(records.data() + first, bytes);
        parts.push_back(std::move(buffer));
    }
    return static_cast<int64_t>(records.size());
}

void widen(std::optional<PixelBand> &band, float a, float b)
{
    // Non-finite coordinates are ignored, so they never stretch the band.
    if (!std::isfinite(a) || !std::isfinite(b)) {
        return;
    }
    band = uniteBands(band, PixelBand{std::min(a, b), std::max(a, b)});
}

template <typename Cell> void widenByCells(std::optional<PixelBand> &band, const std::vector<Cell> &cells)
{
    for (const Cell &cell : cells) {
        widen(band, cell.position.y, cell.position.y + cell.size.y);
    }
}

void widenByImages(std::optional<PixelBand> &band, const std::vector<ImageDraw> &draws)
{
    for (const ImageDraw &draw : draws) {
        for (const GlyphVertex &vertex : draw.vertices) {
            // Each vertex adds a zero-height band at its y; together, the vertices span the
            // image's vertical range.
            widen(band, vertex.position.y, vertex.position.y);
        }
    }
}

bool overlaps(const std::optional<PixelBand> &extent, const PixelBand &band)
{
    // Both ends are inclusive, so an extent that only touches the band's edge counts as
    // overlapping. A row with no extent never overlaps.
    return extent && extent->top >= band.bottom && extent->bottom <= band.top;
}

} // namespace

std::optional<PixelBand> uniteBands(const std::optional<PixelBand> &a, const std::optional<PixelBand> &b)
{
    // A missing band acts as nothing: the union returns the other band, or nothing when both are
    // missing.
    if (!a || !b) {
        return a ? a : b;
    }
    return PixelBand{std::min(a->bottom, b->bottom), std::max(a->top, b->top)};
}

std::optional<PixelBand> rowExtent(const RowDrawData &row)
{
    // A row with nothing in any list keeps no extent and so never marks a band as changed.
    std::optional<PixelBand> band;
    widenByCells(band, row.backgroundCells);
    widenByCells(band, row.glyphCellsGray);
    widenByCells(band, row.glyphCellsColor);
    widenByCells(band, row.decorationCells);
    widenByCells(band, row.decorationStrokeCells);
    for (const auto *draws :
         {&row.underImageDraws, &row.placeholderImageDraws, &row.overImageDraws, &row.otherImageDraws}) {
        widenByImages(band, *draws);
    }
    return band;
}

int64_t MetalTerminalRenderer::recordsPerDraw(int64_t recordBytes) const
{
    // A buffer texture holds a limited number of four-float texels.
    const int64_t texelsPerRecord = std::max<int64_t>(1, recordBytes / 16);
    // For example, a 48-byte record is 3 texels, and a limit of 65536 texels gives 21845 records
    // per draw. Records under 16 bytes count as one texel. The result is at least 1, even when the
    // limit is not positive or a record exceeds it.
    return std::max<int64_t>(1, std::max(maxTextureBufferTexels_, 1) / texelsPerRecord);
}

RowDrawBuffers MetalTerminalRenderer::makeRowDrawBuffers(const RowDrawData &row)
{
    GpuBufferFactory *factory = bufferFactory_.get();
    RowDrawBuffers buffers;
    const int64_t textCells = recordsPerDraw(sizeof(TextCell));
    const int64_t colorCells = recordsPerDraw(sizeof(ColorCell));
    // Background and decoration lists are sized as `ColorCell`, the glyph and stroke lists as
    // `TextCell`. Each count is kept beside its parts, because `encodeRowCells` needs both.
    buffers.backgroundCount = uploadList(factory, colorCells, row.backgroundCells, buffers.backgroundBuffer);
    buffers.glyphGrayCount = uploadList(factory, textCells, row.glyphCellsGray, buffers.glyphGrayBuffer);
    buffers.glyphColorCount = uploadList(factory, textCells, row.glyphCellsColor, buffers.glyphColorBuffer);
    buffers.decorationCount = uploadList(factory, colorCells, row.decorationCells, buffers.decorationBuffer);
    buffers.decorationStrokeCount =
        uploadList(factory, textCells, row.decorationStrokeCells, buffers.decorationStrokeBuffer);
    buffers.underImageBuffers = makeImageBuffers(row.underImageDraws);
    buffers.placeholderImageBuffers = makeImageBuffers(row.placeholderImageDraws);
    buffers.overImageBuffers = makeImageBuffers(row.overImageDraws);
    buffers.otherImageBuffers = makeImageBuffers(row.otherImageDraws);
    // The extent comes from the row's data rather than from its uploads, so a row whose buffers
    // were refused still marks the area it covers.
    buffers.extent = rowExtent(row);
    // Every built row gets a fresh serial, even when its content is unchanged; `changedBand`
    // treats a different serial as a changed row.
    buffers.serial = nextRowSerial_++;
    return buffers;
}

std::vector<ImageDrawBuffer> MetalTerminalRenderer::makeImageBuffers(const std::vector<ImageDraw> &draws)
{
    std::vector<ImageDrawBuffer> buffers;
    if (!bufferFactory_) {
        return buffers;
    }
    for (const ImageDraw &draw : draws) {
        // Draws without a texture or vertices are skipped, and so are draws whose buffer is
        // refused, so a row may keep fewer image buffers than it had draws.
        if (!draw.texture || draw.vertices.empty()) {
            continue;
        }
        const auto bytes = static_cast<int64_t>(draw.vertices.size() * sizeof(GlyphVertex));
        std::shared_ptr<GpuBuffer> buffer = bufferFactory_->makeBuffer(bytes);
        if (!buffer) {
            continue;
        }
        buffer->write(draw.vertices.data(), bytes);
        buffers.push_back(
            {draw.texture, std::move(buffer), static_cast<int64_t>(draw.vertices.size()), draw.smooth});
    }
    return buffers;
}

void MetalTerminalRenderer::bindPrimitives(const GpuBuffer &buffer)
{
    QOpenGLFunctions_3_3_Core &gl = *gl_;
    // `glTexBuffer` acts on the active unit, so the primitives unit is selected first. Unit 0 is
    // restored so that later `glBindTexture` calls land on the fragment unit. `GL_RGBA32F` reads
    // four floats per texel, which is why `recordsPerDraw` divides record bytes by 16.
    gl.glActiveTexture(GL_TEXTURE0 + MetalPipelines::primitivesTextureUnit);
    gl.glTexBuffer(GL_TEXTURE_BUFFER, GL_RGBA32F, buffer.bufferId());
    gl.glActiveTexture(GL_TEXTURE0 + MetalPipelines::fragmentTextureUnit);
}

void MetalTerminalRenderer::encodeRows(const RowList &rows, const GpuPoint &viewport)
{
    const MetalPipelines &p = *pipelines_;
    const unsigned int gray = grayscaleAtlas->texture().textureId();
    // Each layer is drawn across all rows before the next begins: backgrounds, under images, gray
    // glyphs, colour glyphs, decorations, strokes, then placeholder, over and other images. That
    // way no row's background covers a neighbour's glyphs. The colour layers bind texture 0.
    encodeRowCells(p.cellColorPipeline, rows, &RowDrawBuffers::backgroundBuffer,
                   &RowDrawBuffers::backgroundCount, sizeof(ColorCell), 0, viewport);
    encodeRowImages(rows, &RowDrawBuffers::underImageBuffers, viewport);
    encodeRowCells(p.cellTextGrayPipeline, rows, &RowDrawBuffers::glyphGrayBuffer,
                   &RowDrawBuffers::glyphGrayCount, sizeof(TextCell), gray, viewport);
    encodeRowCells(p.cellTextPipeline, rows, &RowDrawBuffers::glyphColorBuffer,
                   &RowDrawBuffers::glyphColorCount, sizeof(TextCell), colorAtlas->texture().textureId(),
                   viewport);
    encodeRowCells(p.cellColorPipeline, rows, &RowDrawBuffers::decorationBuffer,
                   &RowDrawBuffers::decorationCount, sizeof(ColorCell), 0, viewport);
    encodeRowCells(p.cellTextGrayPipeline, rows, &RowDrawBuffers::decorationStrokeBuffer,
                   &RowDrawBuffers::decorationStrokeCount, sizeof(TextCell), gray, viewport);
    encodeRowImages(rows, &RowDrawBuffers::placeholderImageBuffers, viewport);
    encodeRowImages(rows, &RowDrawBuffers::overImageBuffers, viewport);
    encodeRowImages(rows, &RowDrawBuffers::otherImageBuffers, viewport);
}

void MetalTerminalRenderer::encodeRowCells(const MetalPipeline &pipeline, const RowList &rows,
                                           RowBufferParts RowDrawBuffers::*buffer,
                                           int64_t RowDrawBuffers::*count, int64_t recordBytes,
                                           unsigned int texture, const GpuPoint &viewport)
{
    QOpenGLFunctions_3_3_Core &gl = *gl_;
    const int64_t perDraw = recordsPerDraw(recordBytes);
    bool started = false;
    for (const RowDrawBuffers *row : rows) {
        const RowBufferParts &parts = row->*buffer;
        const int64_t total = row->*count;
        // Rows with an empty list, or whose upload was refused, are skipped without setting any
        // state.
        if (total <= 0 || parts.empty()) {
            continue;
        }
        // State is set once per layer, at its first row with something to draw.
        if (!started) {
            usePipeline(pipeline, viewport);
            gl.glBindTexture(GL_TEXTURE_2D, texture);
            started = true;
        }
        for (size_t part = 0; part < parts.size(); ++part) {
            // Every part draws `perDraw` records except the last. With a total of 2500 and
            // `perDraw` 1000, part 2 draws min(1000, 2500 − 2000) = 500 records, at six vertices
            // each.
            const int64_t drawn = std::min(perDraw, total - static_cast<int64_t>(part) * perDraw);
            bindPrimitives(*parts[part]);
            gl.glDrawArrays(GL_TRIANGLES, 0, static_cast<GLsizei>(drawn * 6));
        }
    }
    if (started) {
        gl.glBindTexture(GL_TEXTURE_2D, 0);
    }
}

void MetalTerminalRenderer::encodeRowImages(const RowList &rows,
                                            std::vector<ImageDrawBuffer> RowDrawBuffers::*images,
                                            const GpuPoint &viewport)
{
    QOpenGLFunctions_3_3_Core &gl = *gl_;
    bool started = false;
    for (const RowDrawBuffers *row : rows) {
        for (const ImageDrawBuffer &image : row->*images) {
            if (!started) {
                // Every image layer is drawn with the premultiplied text program; only the sampler
                // and texture change per image.
                usePipeline(pipelines_->textPipeline, viewport);
                started = true;
            }
            bindPrimitives(*image.buffer);
            gl.glBindSampler(MetalPipelines::fragmentTextureUnit,
                             image.smooth ? pipelines_->sampler : pipelines_->nearestSampler);
            gl.glBindTexture(GL_TEXTURE_2D, image.texture->textureId());
            gl.glDrawArrays(GL_TRIANGLES, 0, static_cast<GLsizei>(image.vertexCount));
        }
    }
    if (started) {
        // Unit 0 is given back the linear sampler, so layers drawn after the images sample
        // linearly.
        gl.glBindSampler(MetalPipelines::fragmentTextureUnit, pipelines_->sampler);
        gl.glBindTexture(GL_TEXTURE_2D, 0);
    }
}

void MetalTerminalRenderer::forgetRowPicture()
{
    // With no target and no record of drawn rows, the next frame redraws everything into a fresh
    // picture.
    rowTarget_.reset();
    drawnRows_.clear();
}

std::optional<PixelBand> MetalTerminalRenderer::changedBand(const std::vector<RowDrawBuffers> &rows) const
{
    // A pixel that no changed row lands on, before or now, is made of the same rows' same draws.
    std::optional<PixelBand> band;
    for (size_t i = 0; i < rows.size(); ++i) {
        if (rows[i].serial != drawnRows_[i].serial) {
            band = uniteBands(band, uniteBands(drawnRows_[i].extent, rows[i].extent));
        }
    }
    return band;
}

void MetalTerminalRenderer::drawRowsThroughTarget(const DrawData &data, QSize drawable,
                                                  const GpuPoint &viewport)
{
    QOpenGLFunctions_3_3_Core &gl = *gl_;
    RowList all;
    all.reserve(data.rows.size());
    for (const RowDrawBuffers &row : data.rows) {
        all.push_back(&row);
    }
    const auto clear = [&] {
        gl.glClearColor(clearColor_.r, clearColor_.g, clearColor_.b, clearColor_.a);
        gl.glClear(GL_COLOR_BUFFER_BIT);
    };
    // The picture is rebuilt whenever the drawable's size changes. Creation can fail and leave
    // `rowTarget_` empty, which the next check handles.
    if (!rowTarget_ || rowTarget_->size() != drawable) {
        forgetRowPicture();
        rowTarget_ = GlRenderTarget::create(gl, drawable);
    }
    lastRowsDrawn = static_cast<int64_t>(all.size());
    if (!rowTarget_) {
        // Without a picture to keep, every frame draws every row.
        clear();
        encodeRows(all, viewport);
        return;
    }
    const RowTargetState state{drawable, viewport, clearColor_};
    // A whole redraw happens when size, viewport or clear colour differ from the last frame, or
    // when the number of rows changed, because serials are compared index by index.
    const bool whole = !(state == rowTargetState_) || drawnRows_.size() != data.rows.size();
    const std::optional<PixelBand> band = whole ? std::nullopt : changedBand(data.rows);
    // The state and serials of this frame are recorded before drawing; the next frame compares
    // against them.
    rowTargetState_ = state;
    drawnRows_.clear();
    for (const RowDrawBuffers &row : data.rows) {
        drawnRows_.push_back({row.serial, row.extent});
    }

    GLint frameRead = 0;
    GLint frameDraw = 0;
    // The caller's framebuffer bindings are saved, so the picture can be blitted into them and
    // both bindings left as they were found.
    gl.glGetIntegerv(GL_READ_FRAMEBUFFER_BINDING, &frameRead);
    gl.glGetIntegerv(GL_DRAW_FRAMEBUFFER_BINDING, &frameDraw);
    gl.glBindFramebuffer(GL_DRAW_FRAMEBUFFER, rowTarget_->framebufferId());
    if (whole) {
        clear();
        encodeRows(all, viewport);
    } else {
        // On a partial frame with no changed rows, the band is empty and nothing is redrawn, but
        // the blit below still shows the kept picture. `viewport.y > 0` keeps the division in
        // `drawBand` defined.
        lastRowsDrawn = 0;
        if (band && viewport.y > 0) {
            drawBand(*band, all, drawable, viewport);
        }
    }
    gl.glBindFramebuffer(GL_READ_FRAMEBUFFER, rowTarget_->framebufferId());
    gl.glBindFramebuffer(GL_DRAW_FRAMEBUFFER, static_cast<GLuint>(frameDraw));
    // The picture and the drawable are the same size, so the copy is one to one and nearest
    // filtering loses nothing.
    gl.glBlitFramebuffer(0, 0, drawable.width(), drawable.height(), 0, 0, drawable.width(), drawable.height(),
                         GL_COLOR_BUFFER_BIT, GL_NEAREST);
    gl.glBindFramebuffer(GL_READ_FRAMEBUFFER, static_cast<GLuint>(frameRead));
}

void MetalTerminalRenderer::drawBand(const PixelBand &band, const RowList &rows, QSize drawable,
                                     const GpuPoint &viewport)
{
    // The changed pixel rows of the drawable, a pixel wider on each side, and every row that lands on
    // them: inside the band the picture becomes what a whole redraw would make.
    QOpenGLFunctions_3_3_Core &gl = *gl_;
    // `toDrawable` converts band units to drawable pixels. With a drawable 1200 pixels high and
    // `viewport.y` 600 it is 2.0, so a band of 100..150 becomes pixels 199..301 after the
    // one-pixel margin, clamped to the drawable.
    const double toDrawable = drawable.height() / static_cast<double>(viewport.y);
    const int bottom = std::max(0, static_cast<int>(std::floor(band.bottom * toDrawable)) - 1);
    const int top = std::min(drawable.height(), static_cast<int>(std::ceil(band.top * toDrawable)) + 1);
    if (top <= bottom) {
        return;
    }
    // The widened pixel range is converted back to band units (199/2 to 301/2, i.e. 99.5..150.5),
    // so rows reaching only into the margin pixels are drawn as well.
    const PixelBand redrawn{static_cast<float>(bottom / toDrawable), static_cast<float>(top / toDrawable)};
    RowList touching;
    for (const RowDrawBuffers *row : rows) {
        if (overlaps(row->extent, redrawn)) {
            touching.push_back(row);
        }
    }
    lastRowsDrawn = static_cast<int64_t>(touching.size());
    // The scissor limits both the clear and the draws to the band. Touching rows are drawn whole
    // but land only inside it, so pixels outside keep the earlier picture.
    gl.glEnable(GL_SCISSOR_TEST);
    gl.glScissor(0, bottom, drawable.width(), top - bottom);
    gl.glClearColor(clearColor_.r, clearColor_.g, clearColor_.b, clearColor_.a);
    gl.glClear(GL_COLOR_BUFFER_BIT);
    encodeRows(touching, viewport);
    gl.glDisable(GL_SCISSOR_TEST);
}

} // namespace kestrix
