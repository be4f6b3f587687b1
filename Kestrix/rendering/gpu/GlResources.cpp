/*
 * Wraps OpenGL 3.3 textures, texture buffers and framebuffer-backed render targets behind the
 * renderer's GPU interfaces. Each static create rejects sizes out of range, clears pending GL
 * errors, makes and sizes the object, unbinds it and then checks glGetError once. On failure it
 * deletes what it made and returns nothing. Each object holds the function table it was made with
 * and deletes its GL names in its destructor.
 */
#include "Kestrix/rendering/gpu/GlResources.h"

#include <QOpenGLFunctions_3_3_Core>

#include <algorithm>

namespace kestrix {

namespace {

// Clears errors left by earlier calls, so the next check sees only its own.
void clearErrors(QOpenGLFunctions_3_3_Core &gl)
{
    // glGetError hands back one recorded error per call, so it is read until none is left, at most
    // 16 times.
    for (int i = 0; i < 16 && gl.glGetError() != GL_NO_ERROR; ++i) {
    }
}

} // namespace

std::unique_ptr<GlTexture> GlTexture::create(QOpenGLFunctions_3_3_Core &gl, int width, int height,
                                             GpuPixelFormat format)
{
    GLint largest = 0;
    gl.glGetIntegerv(GL_MAX_TEXTURE_SIZE, &largest);
    if (width <= 0 || height <= 0 || width > largest || height > largest) {
        return nullptr;
    }
    // Cleared first so the single glGetError after the upload reports only failures from these
    // calls.
    clearErrors(gl);
    GLuint id = 0;
    gl.glGenTextures(1, &id);
    if (id == 0) {
        return nullptr;
    }
    gl.glBindTexture(GL_TEXTURE_2D, id);
    const bool gray = format == GpuPixelFormat::r8;
    // Grayscale keeps one red byte per pixel; colour stores RGBA8 but takes its bytes in BGRA
    // order. No data is passed, so the storage starts undefined until a region is replaced.
    gl.glTexImage2D(GL_TEXTURE_2D, 0, gray ? GL_R8 : GL_RGBA8, width, height, 0, gray ? GL_RED : GL_BGRA,
                    GL_UNSIGNED_BYTE, nullptr);
    // With only level 0 defined, a max level of 0 keeps the texture complete under GL's default
    // mipmapping minification filter.
    gl.glTexParameteri(GL_TEXTURE_2D, GL_TEXTURE_MAX_LEVEL, 0);
    gl.glBindTexture(GL_TEXTURE_2D, 0);
    if (gl.glGetError() != GL_NO_ERROR) {
        gl.glDeleteTextures(1, &id);
        return nullptr;
    }
    return std::unique_ptr<GlTexture>(new GlTexture(gl, id, width, height, format));
}

GlTexture::GlTexture(QOpenGLFunctions_3_3_Core &gl, unsigned int id, int width, int height,
                     GpuPixelFormat format)
    : gl_(gl)
    , id_(id)
    , width_(width)
    , height_(height)
    , format_(format)
{
}

GlTexture::~GlTexture()
{
    gl_.glDeleteTextures(1, &id_);
}

void GlTexture::replaceRegion(int x, int y, int width, int height, const uint8_t *pixels, int64_t bytesPerRow)
{
    const int pixelBytes = bytesPerPixel(format_);
    // GL_UNPACK_ROW_LENGTH counts pixels, so a byte stride that is not a whole number of pixels
    // cannot be expressed and the upload is skipped.
    if (width <= 0 || height <= 0 || bytesPerRow % pixelBytes != 0) {
        return;
    }
    gl_.glBindTexture(GL_TEXTURE_2D, id_);
    // Alignment 1 reads rows of any byte length as packed. The row length lets `pixels` start
    // inside a wider image: a 2048-byte stride of bgra8 gives 512 pixels per row.
    gl_.glPixelStorei(GL_UNPACK_ALIGNMENT, 1);
    gl_.glPixelStorei(GL_UNPACK_ROW_LENGTH, static_cast<GLint>(bytesPerRow / pixelBytes));
    const bool gray = format_ == GpuPixelFormat::r8;
    gl_.glTexSubImage2D(GL_TEXTURE_2D, 0, x, y, width, height, gray ? GL_RED : GL_BGRA, GL_UNSIGNED_BYTE,
                        pixels);
    // Back to GL's defaults, which other uploads assume.
    gl_.glPixelStorei(GL_UNPACK_ROW_LENGTH, 0);
    gl_.glPixelStorei(GL_UNPACK_ALIGNMENT, 4);
    gl_.glBindTexture(GL_TEXTURE_2D, 0);
}

std::unique_ptr<GpuTexture> GlTextureFactory::makeTexture(int width, int height, GpuPixelFormat format)
{
    return GlTexture::create(gl_, width, height, format);
}

std::shared_ptr<GlBuffer> GlBuffer::create(QOpenGLFunctions_3_3_Core &gl, int64_t length)
{
    if (length <= 0 || length > INT32_MAX) {
        return nullptr;
    }
    clearErrors(gl);
    GLuint id = 0;
    gl.glGenBuffers(1, &id);
    if (id == 0) {
        return nullptr;
    }
    gl.glBindBuffer(GL_TEXTURE_BUFFER, id);
    gl.glBufferData(GL_TEXTURE_BUFFER, static_cast<GLsizeiptr>(length), nullptr, GL_STREAM_DRAW);
    gl.glBindBuffer(GL_TEXTURE_BUFFER, 0);
    if (gl.glGetError() != GL_NO_ERROR) {
        gl.glDeleteBuffers(1, &id);
        return nullptr;
    }
    return std::shared_ptr<GlBuffer>(new GlBuffer(gl, id, length));
}

GlBuffer::GlBuffer(QOpenGLFunctions_3_3_Core &gl, unsigned int id, int64_t length)
    : gl_(gl)
    , id_(id)
    , length_(length)
{
}

GlBuffer::~GlBuffer()
{
    gl_.glDeleteBuffers(1, &id_);
}

void GlBuffer::write(const void *bytes, int64_t count)
{
    // Always from offset 0 and cut to the buffer's length: 100 bytes into a 64-byte buffer write
    // only the first 64.
    const int64_t written = std::min(count, length_);
    if (written <= 0) {
        return;
    }
    gl_.glBindBuffer(GL_TEXTURE_BUFFER, id_);
    gl_.glBufferSubData(GL_TEXTURE_BUFFER, 0, static_cast<GLsizeiptr>(written), bytes);
    gl_.glBindBuffer(GL_TEXTURE_BUFFER, 0);
}

std::shared_ptr<GpuBuffer> GlBufferFactory::makeBuffer(int64_t length)
{
    return GlBuffer::create(gl_, length);
}

std::unique_ptr<GlRenderTarget> GlRenderTarget::create(QOpenGLFunctions_3_3_Core &gl, QSize size)
{
    GLint largest = 0;
    gl.glGetIntegerv(GL_MAX_TEXTURE_SIZE, &largest);
    if (size.isEmpty() || size.width() > largest || size.height() > largest) {
        return nullptr;
    }
    clearErrors(gl);
    GLint previous = 0;
    // The caller's draw framebuffer is saved here and rebound after the completeness check, so
    // making a target does not redirect the caller's drawing.
    gl.glGetIntegerv(GL_DRAW_FRAMEBUFFER_BINDING, &previous);
    GLuint texture = 0;
    gl.glGenTextures(1, &texture);
    gl.glBindTexture(GL_TEXTURE_2D, texture);
    gl.glTexImage2D(GL_TEXTURE_2D, 0, GL_RGBA8, size.width(), size.height(), 0, GL_RGBA, GL_UNSIGNED_BYTE,
                    nullptr);
    gl.glTexParameteri(GL_TEXTURE_2D, GL_TEXTURE_MAX_LEVEL, 0);
    gl.glBindTexture(GL_TEXTURE_2D, 0);
    GLuint framebuffer = 0;
    gl.glGenFramebuffers(1, &framebuffer);
    gl.glBindFramebuffer(GL_DRAW_FRAMEBUFFER, framebuffer);
    gl.glFramebufferTexture2D(GL_DRAW_FRAMEBUFFER, GL_COLOR_ATTACHMENT0, GL_TEXTURE_2D, texture, 0);
    const bool complete = gl.glCheckFramebufferStatus(GL_DRAW_FRAMEBUFFER) == GL_FRAMEBUFFER_COMPLETE;
    gl.glBindFramebuffer(GL_DRAW_FRAMEBUFFER, static_cast<GLuint>(previous));
    if (!complete || gl.glGetError() != GL_NO_ERROR) {
        gl.glDeleteFramebuffers(1, &framebuffer);
        gl.glDeleteTextures(1, &texture);
        return nullptr;
    }
    return std::unique_ptr<GlRenderTarget>(new GlRenderTarget(gl, framebuffer, texture, size));
}

GlRenderTarget::GlRenderTarget(QOpenGLFunctions_3_3_Core &gl, unsigned int framebuffer, unsigned int texture,
                               QSize size)
    : gl_(gl)
    , framebuffer_(framebuffer)
    , texture_(texture)
    , size_(size)
{
}

GlRenderTarget::~GlRenderTarget()
{
    gl_.glDeleteFramebuffers(1, &framebuffer_);
    gl_.glDeleteTextures(1, &texture_);
}

} // namespace kestrix
