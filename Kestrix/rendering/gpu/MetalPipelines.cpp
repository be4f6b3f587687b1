/*
 * Builds the GPU renderer's GL objects in one pass. `create` compiles each function listed by
 * `MetalShaderLibrary::requiredFunctions` into its own shader, links six programs from pairs of
 * those shaders, and binds each program's sampler uniforms to fixed texture units. It then makes a
 * linear sampler, a nearest sampler, the primitives texture and a vertex array. Every failure
 * throws `MetalError`. The half-built object is already owned by a `unique_ptr` at that point, so
 * the destructor deletes whatever was made and skips names that are still zero.
 */
#include "Kestrix/rendering/gpu/MetalPipelines.h"

#include "Kestrix/rendering/gpu/MetalError.h"
#include "Kestrix/rendering/gpu/MetalLog.h"
#include "Kestrix/rendering/gpu/MetalShaderLibrary.h"

#include <QOpenGLFunctions_3_3_Core>

namespace kestrix {

namespace {

// The driver refuses a pipeline in its own words; those go to the log, the error keeps the fixed text.
const QString pipelinePayload = QStringLiteral("text/color/cell");

using GL = QOpenGLFunctions_3_3_Core;

// A shader's or a program's info log; the two are read alike through their own pair of calls.
QString infoLog(GL &gl, GLuint object, void (GL::*readLength)(GLuint, GLenum, GLint *),
                void (GL::*readLog)(GLuint, GLsizei, GLsizei *, GLchar *))
{
    GLint length = 0;
    (gl.*readLength)(object, GL_INFO_LOG_LENGTH, &length);
    // `GL_INFO_LOG_LENGTH` is 0 when there is no log, so the buffer is kept at least one byte
    // long. That gives `readLog` room for a terminator and yields an empty string.
    QByteArray log(qMax(length, 1), '\0');
    (gl.*readLog)(object, log.size(), nullptr, log.data());
    return QString::fromUtf8(log.constData()).trimmed();
}

QString shaderLog(GL &gl, GLuint shader)
{
    return infoLog(gl, shader, &GL::glGetShaderiv, &GL::glGetShaderInfoLog);
}

QString programLog(GL &gl, GLuint program)
{
    return infoLog(gl, program, &GL::glGetProgramiv, &GL::glGetProgramInfoLog);
}

GLuint compile(QOpenGLFunctions_3_3_Core &gl, const QString &source, const QString &function)
{
    // The stage is chosen by name: any function whose name contains "fragment" (e.g.
    // `terminal_text_fragment_gray`) becomes a fragment shader, and every other function a vertex
    // shader.
    const GLenum stage =
        function.contains(QStringLiteral("fragment")) ? GL_FRAGMENT_SHADER : GL_VERTEX_SHADER;
    const GLuint shader = gl.glCreateShader(stage);
    if (shader == 0) {
        throw MetalError(MetalError::Kind::shaderCompilationFailed, function);
    }
    const QByteArray text = MetalShaderLibrary::stageSource(source, function);
    const char *data = text.constData();
    // With an explicit length, GL reads exactly the bytes of `text` and needs no terminator.
    const GLint length = static_cast<GLint>(text.size());
    gl.glShaderSource(shader, 1, &data, &length);
    gl.glCompileShader(shader);
    GLint compiled = GL_FALSE;
    gl.glGetShaderiv(shader, GL_COMPILE_STATUS, &compiled);
    if (compiled != GL_TRUE) {
        const QString log = shaderLog(gl, shader);
        // The failed shader is not stored in `shaders_` yet, so it has to be deleted here or it
        // would outlive the throw.
        gl.glDeleteShader(shader);
        throw MetalError(MetalError::Kind::shaderCompilationFailed, function + QStringLiteral(": ") + log);
    }
    return shader;
}

} // namespace

std::unique_ptr<MetalPipelines> MetalPipelines::create(QOpenGLFunctions_3_3_Core &gl, const QString &source)
{
    // The object owns its GL names before the first GL call, so a throw from any later step runs
    // the destructor on what was made so far.
    std::unique_ptr<MetalPipelines> pipelines(new MetalPipelines(gl));
    const QStringList &functions = MetalShaderLibrary::requiredFunctions();
    for (qsizetype i = 0; i < functions.size(); ++i) {
        // Slot `i` holds the shader of `functions[i]`; the lookup in `shader` below relies on that
        // mapping.
        pipelines->shaders_[i] = compile(gl, source, functions[i]);
    }
    const auto shader = [&](const char *name) {
        return pipelines->shaders_[functions.indexOf(QLatin1StringView(name))];
    };
    const auto link = [&](MetalPipeline &pipeline, const char *vertex, const char *fragment,
                          bool premultiplied) {
        const GLuint program = gl.glCreateProgram();
        if (program == 0) {
            throw MetalError(MetalError::Kind::pipelineCreationFailed, pipelinePayload);
        }
        // The program is stored before linking, so a program that fails to link is still deleted
        // by the destructor.
        pipeline.program = program;
        pipeline.premultiplied = premultiplied;
        gl.glAttachShader(program, shader(vertex));
        gl.glAttachShader(program, shader(fragment));
        // The output binding only takes effect at link time, so it must come before
        // `glLinkProgram`.
        gl.glBindFragDataLocation(program, 0, "fragColor");
        gl.glLinkProgram(program);
        GLint linked = GL_FALSE;
        gl.glGetProgramiv(program, GL_LINK_STATUS, &linked);
        if (linked != GL_TRUE) {
            // The driver's own wording goes only to the log; the thrown error carries the fixed
            // `pipelinePayload`.
            qCWarning(metalRendererLog).noquote()
                << vertex << "+" << fragment << "did not link:" << programLog(gl, program);
            throw MetalError(MetalError::Kind::pipelineCreationFailed, pipelinePayload);
        }
        pipeline.viewportLocation = gl.glGetUniformLocation(program, "viewport");
        pipeline.primitivesLocation = gl.glGetUniformLocation(program, "primitives");
        pipeline.atlasLocation = gl.glGetUniformLocation(program, "atlas");
        // `glUniform1i` acts on the current program. Setting the units once here means draws only
        // bind textures to units 0 and 1 and never touch these uniforms again.
        gl.glUseProgram(program);
        gl.glUniform1i(pipeline.primitivesLocation, primitivesTextureUnit);
        if (pipeline.atlasLocation >= 0) {
            gl.glUniform1i(pipeline.atlasLocation, fragmentTextureUnit);
        }
        gl.glUseProgram(0);
    };
    // The text and cell-text programs are marked premultiplied; the two colour programs use
    // straight alpha.
    link(pipelines->textPipeline, "terminal_text_vertex", "terminal_text_fragment", true);
    link(pipelines->textGrayPipeline, "terminal_text_vertex", "terminal_text_fragment_gray", true);
    link(pipelines->cellTextPipeline, "terminal_cell_text_vertex", "terminal_text_fragment", true);
    link(pipelines->cellTextGrayPipeline, "terminal_cell_text_vertex", "terminal_text_fragment_gray", true);
    link(pipelines->colorPipeline, "terminal_color_vertex", "terminal_color_fragment", false);
    link(pipelines->cellColorPipeline, "terminal_cell_color_vertex", "terminal_color_fragment", false);

    for (const auto &[sampler, filter] :
         {std::pair{&pipelines->sampler, GL_LINEAR}, std::pair{&pipelines->nearestSampler, GL_NEAREST}}) {
        // A zero name after `glGenSamplers` is taken as failure. The sampler that was already made
        // is freed by the destructor.
        gl.glGenSamplers(1, sampler);
        if (*sampler == 0) {
            throw MetalError(MetalError::Kind::samplerUnavailable);
        }
        gl.glSamplerParameteri(*sampler, GL_TEXTURE_MIN_FILTER, filter);
        gl.glSamplerParameteri(*sampler, GL_TEXTURE_MAG_FILTER, filter);
        gl.glSamplerParameteri(*sampler, GL_TEXTURE_WRAP_S, GL_CLAMP_TO_EDGE);
        gl.glSamplerParameteri(*sampler, GL_TEXTURE_WRAP_T, GL_CLAMP_TO_EDGE);
    }
    gl.glGenTextures(1, &pipelines->primitivesTexture);
    gl.glGenVertexArrays(1, &pipelines->vertexArray);
    return pipelines;
}

MetalPipelines::~MetalPipelines()
{
    // Programs are deleted before shaders. Each list skips zero names, so a partly built object
    // tears down only what it made.
    for (MetalPipeline *pipeline : {&textPipeline, &textGrayPipeline, &colorPipeline, &cellTextPipeline,
                                    &cellTextGrayPipeline, &cellColorPipeline}) {
        if (pipeline->program != 0) {
            gl_.glDeleteProgram(pipeline->program);
        }
    }
    for (const GLuint shader : shaders_) {
        if (shader != 0) {
            gl_.glDeleteShader(shader);
        }
    }
    for (const GLuint each : {sampler, nearestSampler}) {
        if (each != 0) {
            // `each` is the loop's own copy of the name, so its address is valid for the call.
            gl_.glDeleteSamplers(1, &each);
        }
    }
    if (primitivesTexture != 0) {
        gl_.glDeleteTextures(1, &primitivesTexture);
    }
    if (vertexArray != 0) {
        gl_.glDeleteVertexArrays(1, &vertexArray);
    }
}

} // namespace kestrix
