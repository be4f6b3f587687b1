/*
 * Drives the terminal view's OpenGL 3.3 core drawing. Construction checks that a device exists and
 * that the shader source compiles and links. `initializeGL` builds the atlases, image textures,
 * programs and buffer factories in the view's context, and `releaseResources` drops them all
 * together. `drawInMetalView` builds the frame's draw data, then encodes either one whole-screen
 * frame or the kept row picture, then the cursor. Each draw copies its records into a pooled
 * buffer that the shaders read as a texture buffer of RGBA32F texels, and these buffers go back to
 * the pool after the flush.
 */
#include "Kestrix/rendering/gpu/MetalTerminalRenderer.h"

#include "Kestrix/core/Profiling.h"
#include "Kestrix/rendering/gpu/GlResources.h"
#include "Kestrix/rendering/gpu/MetalLog.h"
#include "Kestrix/rendering/gpu/MetalShaderLibrary.h"

#include <QOpenGLContext>
#include <QOpenGLFunctions_3_3_Core>
#include <QOpenGLVersionFunctionsFactory>

#include <algorithm>
#include <cmath>

namespace kestrix {

namespace {

// Intervals of a frame under KESTRIX_PROFILE=1.
constexpr const char *profileCategory = "MetalProfile";

} // namespace

// Converting through `toRgb` first means colours given in another spec still yield RGB components,
// each from 0 to 1; for example, QColor(255, 128, 0) gives (1, about 0.502, 0, 1).
GpuColor metalRgba(const QColor &color)
{
    const QColor rgb = color.toRgb();
    return {static_cast<float>(rgb.redF()), static_cast<float>(rgb.greenF()), static_cast<float>(rgb.blueF()),
            static_cast<float>(rgb.alphaF())};
}

MetalTerminalRenderer::MetalTerminalRenderer(QObject *terminalView_, MetalSurface *metalView,
                                             Environment environment)
    : environment_(std::move(environment))
{
    // With no loader set, the built-in resource is read; otherwise `makeLibrary` would throw
    // shaderSourceMissing for an empty function.
    if (!environment_.loadShaderSource) {
        environment_.loadShaderSource = &MetalShaderLibrary::loadShaderSource;
    }
    // A missing probe function, or a probe that returns nothing, ends construction with
    // deviceUnavailable. The probe's device lives only until the constructor returns.
    const std::unique_ptr<GlDeviceProbe> device = environment_.probe ? environment_.probe() : nullptr;
    if (!device) {
        throw MetalError(MetalError::Kind::deviceUnavailable);
    }
    shaderSource_ = MetalShaderLibrary::makeLibrary(environment_.loadShaderSource);
    // Building the programs once here reports a shader that does not compile or link before any widget
    // depends on it; the view's context builds its own set.
    MetalPipelines::create(device->functions(), shaderSource_);
    // Held through a QPointer, so `view()` yields null once the surface object is destroyed rather
    // than a dangling pointer.
    surfaceObject_ = metalView ? metalView->surfaceObject() : nullptr;
    terminalView = terminalView_;
    // If the widget never reports the frame, the single-shot timer calls `frameCompleted` after
    // 250 ms, so the in-flight state does not last forever.
    frameArrivalTimer_ = std::make_unique<QTimer>();
    frameArrivalTimer_->setSingleShot(true);
    frameArrivalTimer_->setInterval(frameArrivalTimeoutMs);
    QObject::connect(frameArrivalTimer_.get(), &QTimer::timeout, [this] { frameCompleted(); });
}

MetalSurface *MetalTerminalRenderer::view() const
{
    return dynamic_cast<MetalSurface *>(surfaceObject_.data());
}

MetalTerminalRenderer::~MetalTerminalRenderer()
{
    // The renderer detaches only while the surface still exists; a destroyed surface yields null
    // here.
    if (MetalSurface *surface = view()) {
        surface->detachDelegate(this);
    }
}

void MetalTerminalRenderer::initializeGL(MetalSurface &metalView)
{
    // A new initialisation first drops the previous context's names and caches, and it clears any
    // earlier failure so that `setupError()` describes only this attempt.
    releaseResources();
    setupError_.reset();
    QOpenGLContext *context = metalView.glContext();
    QOpenGLFunctions_3_3_Core *gl = nullptr;
    // Tests may supply the functions. Otherwise Qt's factory returns null when the context lacks
    // 3.3 core, which leads to deviceUnavailable below.
    if (environment_.contextFunctions) {
        gl = environment_.contextFunctions(context);
    } else if (context) {
        gl = QOpenGLVersionFunctionsFactory::get<QOpenGLFunctions_3_3_Core>(context);
    }
    try {
        if (!gl || !gl->initializeOpenGLFunctions()) {
            throw MetalError(MetalError::Kind::deviceUnavailable);
        }
        setUp(*gl);
    } catch (const MetalError &error) {
        // Whatever set-up had built is released, so `pipelines_` stays null, `isReady()` is false
        // and `drawInMetalView` returns at once.
        releaseResources();
        setupError_ = error;
        qCWarning(metalRendererLog).noquote() << error.description();
        if (onSetupFailure) {
            onSetupFailure(error);
        }
    }
}

void MetalTerminalRenderer::setUp(QOpenGLFunctions_3_3_Core &gl)
{
    gl_ = &gl;
    textureFactory_ = std::make_unique<GlTextureFactory>(gl);
    bufferFactory_ = std::make_unique<GlBufferFactory>(gl);
    bufferPool = std::make_unique<BufferPool>(*bufferFactory_);
    GLint maxTextureSize = 0;
    // The driver's texture-size limit caps how far each atlas may grow and the size of image
    // textures.
    gl.glGetIntegerv(GL_MAX_TEXTURE_SIZE, &maxTextureSize);
    grayscaleAtlas = GlyphAtlas::create(*textureFactory_, GlyphAtlasFormat::grayscale, initialAtlasSize,
                                        GlyphAtlas::maximumSize(false, maxTextureSize));
    colorAtlas = GlyphAtlas::create(*textureFactory_, GlyphAtlasFormat::bgra, initialAtlasSize,
                                    GlyphAtlas::maximumSize(true, maxTextureSize));
    // Either atlas failing to be created aborts set-up; every later step assumes both exist.
    if (!grayscaleAtlas || !colorAtlas) {
        throw MetalError(MetalError::Kind::atlasUnavailable);
    }
    imageTextures = std::make_unique<MetalImageTextures>(*textureFactory_, maxTextureSize);
    pipelines_ = MetalPipelines::create(gl, shaderSource_);
    GLint texels = 0;
    gl.glGetIntegerv(GL_MAX_TEXTURE_BUFFER_SIZE, &texels);
    // The texel limit of a texture buffer is stored for sizing how many records a single draw may
    // read.
    maxTextureBufferTexels_ = texels;
}

void MetalTerminalRenderer::releaseGL(MetalSurface &)
{
    releaseResources();
}

void MetalTerminalRenderer::releaseResources()
{
    // Everything below holds GL names of the context that is current now; cached rows hold its image
    // textures and positions in its atlases.
    rowCache.clear();
    cacheSignature.reset();
    forgetRowPicture();
    glyphCache.clear();
    customGlyphCache.clear();
    decorationStrokeCache.clear();
    imageTextures.reset();
    pipelines_.reset();
    grayscaleAtlas.reset();
    colorAtlas.reset();
    bufferPool.reset();
    bufferFactory_.reset();
    textureFactory_.reset();
    gl_ = nullptr;
}

void MetalTerminalRenderer::setClearColor(const QColor &color)
{
    clearColor_ = metalRgba(color);
}

void MetalTerminalRenderer::setFrame(FrameDrawData frame)
{
    // Only the frame part is filled, so every other part of the draw data, including the cursor
    // lists, starts empty.
    frame_ = DrawData{{}, std::move(frame), {}, {}, {}};
}

void MetalTerminalRenderer::setFontSmoothing(bool smoothing)
{
    // An unchanged setting returns early, so repeated calls keep every cached atlas position.
    if (rasterizer.fontSmoothing == smoothing) {
        return;
    }
    rasterizer.fontSmoothing = smoothing;
    glyphCache.clear();
    customGlyphCache.clear();
    decorationStrokeCache.clear();
}

void MetalTerminalRenderer::noteAtlasChange(const GlyphAtlas &atlas, int previousSize)
{
    // A reset wipes the atlas, so every cached glyph, custom glyph and stroke position would now
    // point at the wrong pixels.
    if (atlas.didReset()) {
        glyphCache.clear();
        customGlyphCache.clear();
        decorationStrokeCache.clear();
    }
    // Growth keeps the pixels but changes the size that texture rectangles were normalised by. For
    // example, u = 0.5 in a 1024-wide atlas is u = 0.25 after it grows to 2048, so quads already
    // built are wrong and the build must run again.
    if (atlas.didReset() || atlas.size() != previousSize) {
        atlasInvalidatedDuringBuild = true;
    }
}

void MetalTerminalRenderer::drawInMetalView(MetalSurface &metalView)
{
    const ProfileInterval whole(profileCategory, "Metal.Draw");
    QOpenGLFunctions_3_3_Core *gl = gl_;
    // Nothing is drawn before set-up has succeeded, or after it has failed.
    if (!gl || !pipelines_) {
        return;
    }
    // A frame is on its way until the widget has shown it; a hidden one never does.
    frameInFlight_ = metalView.isShown();
    if (frameInFlight_) {
        frameArrivalTimer_->start();
    }
    const double scale = frameScale(metalView);
    QSize drawable;
    {
        const ProfileInterval interval(profileCategory, "Metal.CurrentDrawable");
        drawable = metalView.drawableSize();
    }
    {
        const ProfileInterval interval(profileCategory, "Metal.RenderPass");
        gl->glViewport(0, 0, drawable.width(), drawable.height());
        gl->glDisable(GL_DEPTH_TEST);
        gl->glDisable(GL_SCISSOR_TEST);
    }
    DrawData data;
    {
        // The build sets the clear colour the rows rely on for cells of the default background.
        const ProfileInterval interval(profileCategory, "Metal.BuildDrawData");
        data = buildDrawData(scale);
    }
    {
        const ProfileInterval interval(profileCategory, "Metal.Encode");
        bufferPool->frameBuffers.clear();
        // The frame is laid out at its own scale; the viewport maps it over the whole drawable.
        const double stretch = scale / std::max(metalView.backingScale(), 1e-6);
        const GpuPoint viewport =
            scaleFactorOverride
                ? GpuPoint{static_cast<float>(drawable.width() * stretch),
                           static_cast<float>(drawable.height() * stretch)}
                : GpuPoint{static_cast<float>(drawable.width()), static_cast<float>(drawable.height())};
        gl->glBindVertexArray(pipelines_->vertexArray);
        // A whole-screen frame is drawn straight after a clear; otherwise the rows' own buffers go
        // through the kept row picture.
        if (data.frame) {
            // The picture of the rows is not kept: the next per-row frame draws every row.
            forgetRowPicture();
            gl->glClearColor(clearColor_.r, clearColor_.g, clearColor_.b, clearColor_.a);
            gl->glClear(GL_COLOR_BUFFER_BIT);
            encodeFrame(*data.frame, viewport);
        } else {
            drawRowsThroughTarget(data, drawable, viewport);
        }
        // In both paths the cursor is encoded last, so it blends over the rows.
        encodeCursor(data, viewport);
        gl->glBindVertexArray(0);
        gl->glUseProgram(0);
    }
    const ProfileInterval interval(profileCategory, "Metal.Commit");
    gl->glFlush();
    // GL orders a buffer's next write after the draws that read it, so the frame's buffers may be
    // reused at once.
    bufferPool->recycle(std::move(bufferPool->frameBuffers));
    // After the move, the vector is valid but unspecified, so clearing it makes sure the next
    // frame starts with an empty list.
    bufferPool->frameBuffers.clear();
}

double MetalTerminalRenderer::frameScale(const MetalSurface &surface) const
{
    const bool usable =
        scaleFactorOverride && std::isfinite(*scaleFactorOverride) && *scaleFactorOverride > 0;
    // For example, an override of 0.5 is usable but is raised to 1; an override of NaN or 0 falls
    // back to the surface's backing scale.
    return std::max(1.0, usable ? *scaleFactorOverride : surface.backingScale());
}

void MetalTerminalRenderer::encodeFrame(const FrameDrawData &frame, const GpuPoint &viewport)
{
    const MetalPipelines &p = *pipelines_;
    // The order of calls is the stacking order, since each draw blends over the ones before it:
    // images under text must come before the glyphs, and images over text come after the
    // decorations.
    drawCells(p.cellColorPipeline, frame.backgroundCells, 0, viewport);
    encodeImageDraws(frame.underImageDraws, viewport);
    drawCells(p.cellTextGrayPipeline, frame.glyphCellsGray, grayscaleAtlas->texture().textureId(), viewport);
    drawCells(p.cellTextPipeline, frame.glyphCellsColor, colorAtlas->texture().textureId(), viewport);
    drawCells(p.cellColorPipeline, frame.decorationCells, 0, viewport);
    drawCells(p.cellTextGrayPipeline, frame.decorationStrokeCells, grayscaleAtlas->texture().textureId(),
              viewport);
    encodeImageDraws(frame.placeholderImageDraws, viewport);
    encodeImageDraws(frame.overImageDraws, viewport);
    encodeImageDraws(frame.otherImageDraws, viewport);
}

void MetalTerminalRenderer::encodeCursor(const DrawData &data, const GpuPoint &viewport)
{
    const MetalPipelines &p = *pipelines_;
    // Cursor lists are already triangle vertices, one per vertex, so they use the plain vertex
    // pipelines rather than the cell pipelines.
    drawVertices(p.colorPipeline, data.cursorColorVertices, 0, viewport);
    drawVertices(p.textGrayPipeline, data.cursorGlyphVerticesGray, grayscaleAtlas->texture().textureId(),
                 viewport);
    drawVertices(p.textPipeline, data.cursorGlyphVerticesColor, colorAtlas->texture().textureId(), viewport);
}

void MetalTerminalRenderer::usePipeline(const MetalPipeline &pipeline, const GpuPoint &viewport)
{
    QOpenGLFunctions_3_3_Core &gl = *gl_;
    gl.glUseProgram(pipeline.program);
    gl.glUniform2f(pipeline.viewportLocation, viewport.x, viewport.y);
    gl.glEnable(GL_BLEND);
    gl.glBlendEquation(GL_FUNC_ADD);
    // Premultiplied pipelines take `GL_ONE` as the source factor because their colour already
    // carries alpha; others scale by source alpha. Alpha itself always composites as source-over.
    gl.glBlendFuncSeparate(pipeline.premultiplied ? GL_ONE : GL_SRC_ALPHA, GL_ONE_MINUS_SRC_ALPHA, GL_ONE,
                           GL_ONE_MINUS_SRC_ALPHA);
    // The primitives buffer sits on its own unit. The active unit is left on the fragment unit, so
    // the callers' later `glBindTexture(GL_TEXTURE_2D, ...)` lands there.
    gl.glActiveTexture(GL_TEXTURE0 + MetalPipelines::primitivesTextureUnit);
    gl.glBindTexture(GL_TEXTURE_BUFFER, pipelines_->primitivesTexture);
    gl.glActiveTexture(GL_TEXTURE0 + MetalPipelines::fragmentTextureUnit);
    gl.glBindSampler(MetalPipelines::fragmentTextureUnit, pipelines_->sampler);
}

const GpuBuffer *MetalTerminalRenderer::frameBuffer(const void *records, int64_t bytes)
{
    // Sizes are rounded to a bucket so that pooled buffers can serve lists of similar length; null
    // means the pool could not supply one.
    std::shared_ptr<GpuBuffer> buffer = bufferPool->acquire(bufferPool->bucketLength(bytes));
    if (!buffer) {
        return nullptr;
    }
    buffer->write(records, bytes);
    // The buffer is kept in `frameBuffers` until after the flush, so the pool cannot hand it out
    // again within this frame.
    bufferPool->frameBuffers.push_back(buffer);
    return buffer.get();
}

template <typename Record>
void MetalTerminalRenderer::drawCells(const MetalPipeline &pipeline, const std::vector<Record> &cells,
                                      unsigned int texture, const GpuPoint &viewport)
{
    if (cells.empty()) {
        return;
    }
    QOpenGLFunctions_3_3_Core &gl = *gl_;
    // Lists longer than one draw reaches are drawn in parts.
    const auto perDraw = static_cast<size_t>(recordsPerDraw(sizeof(Record)));
    usePipeline(pipeline, viewport);
    gl.glBindTexture(GL_TEXTURE_2D, texture);
    for (size_t first = 0; first < cells.size(); first += perDraw) {
        const size_t count = std::min(perDraw, cells.size() - first);
        const GpuBuffer *buffer =
            frameBuffer(cells.data() + first, static_cast<int64_t>(count * sizeof(Record)));
        if (!buffer) {
            // A chunk without a buffer is skipped, and the remaining chunks still draw.
            continue;
        }
        gl.glActiveTexture(GL_TEXTURE0 + MetalPipelines::primitivesTextureUnit);
        // The buffer is rebound to the texture buffer for each chunk because each chunk has a
        // buffer of its own.
        gl.glTexBuffer(GL_TEXTURE_BUFFER, GL_RGBA32F, buffer->bufferId());
        gl.glActiveTexture(GL_TEXTURE0 + MetalPipelines::fragmentTextureUnit);
        // Each record yields two triangles, so a chunk draws six vertices per record.
        gl.glDrawArrays(GL_TRIANGLES, 0, static_cast<GLsizei>(count * 6));
    }
    gl.glBindTexture(GL_TEXTURE_2D, 0);
}

template <typename Vertex>
void MetalTerminalRenderer::drawVertices(const MetalPipeline &pipeline, const std::vector<Vertex> &vertices,
                                         unsigned int texture, const GpuPoint &viewport)
{
    if (vertices.empty()) {
        return;
    }
    const auto bytes = static_cast<int64_t>(vertices.size() * sizeof(Vertex));
    // Unlike cells, vertex lists are not split into chunks and go out in a single draw.
    const GpuBuffer *buffer = frameBuffer(vertices.data(), bytes);
    if (!buffer) {
        return;
    }
    QOpenGLFunctions_3_3_Core &gl = *gl_;
    usePipeline(pipeline, viewport);
    gl.glActiveTexture(GL_TEXTURE0 + MetalPipelines::primitivesTextureUnit);
    gl.glTexBuffer(GL_TEXTURE_BUFFER, GL_RGBA32F, buffer->bufferId());
    gl.glActiveTexture(GL_TEXTURE0 + MetalPipelines::fragmentTextureUnit);
    gl.glBindTexture(GL_TEXTURE_2D, texture);
    gl.glDrawArrays(GL_TRIANGLES, 0, static_cast<GLsizei>(vertices.size()));
    gl.glBindTexture(GL_TEXTURE_2D, 0);
}

void MetalTerminalRenderer::encodeImageDraws(const std::vector<ImageDraw> &draws, const GpuPoint &viewport)
{
    // An image without a texture or without vertices is skipped. When no image qualifies, the
    // pipeline is not bound at all.
    const auto drawable = [](const ImageDraw &draw) { return draw.texture && !draw.vertices.empty(); };
    if (std::none_of(draws.begin(), draws.end(), drawable)) {
        return;
    }
    QOpenGLFunctions_3_3_Core &gl = *gl_;
    usePipeline(pipelines_->textPipeline, viewport);
    for (const ImageDraw &draw : draws) {
        if (!drawable(draw)) {
            continue;
        }
        const auto bytes = static_cast<int64_t>(draw.vertices.size() * sizeof(GlyphVertex));
        const GpuBuffer *buffer = frameBuffer(draw.vertices.data(), bytes);
        if (!buffer) {
            continue;
        }
        gl.glActiveTexture(GL_TEXTURE0 + MetalPipelines::primitivesTextureUnit);
        gl.glTexBuffer(GL_TEXTURE_BUFFER, GL_RGBA32F, buffer->bufferId());
        gl.glActiveTexture(GL_TEXTURE0 + MetalPipelines::fragmentTextureUnit);
        gl.glBindSampler(MetalPipelines::fragmentTextureUnit,
                         draw.smooth ? pipelines_->sampler : pipelines_->nearestSampler);
        gl.glBindTexture(GL_TEXTURE_2D, draw.texture->textureId());
        gl.glDrawArrays(GL_TRIANGLES, 0, static_cast<GLsizei>(draw.vertices.size()));
    }
    // Each image chose its sampler by `smooth`, so the default sampler is restored for later draws
    // that rely on `usePipeline`'s binding.
    gl.glBindSampler(MetalPipelines::fragmentTextureUnit, pipelines_->sampler);
    gl.glBindTexture(GL_TEXTURE_2D, 0);
}

} // namespace kestrix
