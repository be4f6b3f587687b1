/*
 * Tests the GL-backed terminal renderer and its GPU helpers against a real core-profile context:
 * the device probe, region uploads into textures, colour cells drawn and compared with QPainter,
 * atlas creation, and how construction failures surface as MetalError kinds and messages. The
 * failure cases swap one piece of the renderer's Environment, either the device probe or the
 * shader source loader, and constructionError catches what the constructor throws. The drawing
 * tests make the renderer the view's delegate and check readiness only after grabFramebuffer has
 * run.
 */
#include "Kestrix/rendering/gpu/GlResources.h"
#include "Kestrix/rendering/gpu/MetalShaderLibrary.h"
#include "Kestrix/rendering/gpu/MetalTerminalRenderer.h"
#include "Kestrix/view/MetalView.h"
#include "tests/support/PixelComparison.h"

#include <QImage>
#include <QOpenGLFunctions_3_3_Core>
#include <QPainter>

#include <gtest/gtest.h>

namespace kestrix {
namespace {

// Dereferences the loader's optional without a check, so every test that edits the built-in
// shaders depends on it loading.
QString builtInSource()
{
    return *MetalShaderLibrary::loadShaderSource();
}

// The lambda captures the text by value, so the loader keeps returning it after the caller's
// string is gone.
MetalTerminalRenderer::Environment withSource(QString source)
{
    MetalTerminalRenderer::Environment environment;
    environment.loadShaderSource = [source] { return std::optional<QString>(source); };
    return environment;
}

// Builds a renderer that is expected to throw, and hands back the thrown error for the caller to
// inspect.
MetalError constructionError(MetalTerminalRenderer::Environment environment)
{
    MetalView view;
    try {
        MetalTerminalRenderer renderer(nullptr, &view, std::move(environment));
    } catch (const MetalError &error) {
        return error;
    }
    // No caller expects metalKitUnavailable, so after this recorded failure the caller's kind
    // check fails as well.
    ADD_FAILURE() << "construction succeeded";
    return MetalError(MetalError::Kind::metalKitUnavailable);
}

TEST(GlDeviceProbe, MakesACoreContextAndReadsTheTextureLimit)
{
    // Creating the probe also leaves a context current, which the last check relies on.
    const std::unique_ptr<GlDeviceProbe> probe = GlDeviceProbe::create();
    ASSERT_TRUE(probe);
    EXPECT_GE(probe->maxTextureSize(), 1024);
    EXPECT_TRUE(QOpenGLContext::currentContext());
}

TEST(GlTexture, RegionsGoUpRowByRowFromALargerCopy)
{
    const std::unique_ptr<GlDeviceProbe> probe = GlDeviceProbe::create();
    ASSERT_TRUE(probe);
    QOpenGLFunctions_3_3_Core &gl = probe->functions();
    GlTextureFactory factory(gl);
    std::unique_ptr<GpuTexture> texture = factory.makeTexture(8, 4, GpuPixelFormat::bgra8);
    ASSERT_TRUE(texture);
    // One texel over the limit gives a null texture rather than an exception.
    EXPECT_FALSE(factory.makeTexture(probe->maxTextureSize() + 1, 4, GpuPixelFormat::r8));

    // A 2 × 2 piece of a copy 5 pixels wide, placed at (3, 1).
    std::vector<uint8_t> copy(5 * 3 * 4, 0);
    // Each byte holds its own index, so any misplaced byte shows up. The 60 bytes never wrap past
    // 255.
    for (size_t i = 0; i < copy.size(); ++i) {
        copy[i] = static_cast<uint8_t>(i);
    }
    // The source starts at copy row 1, column 1: (5 + 1) × 4 = 24 bytes in. The 20-byte stride
    // makes the upload step a whole copy row for each texture row, not just the 2 pixels it
    // writes.
    texture->replaceRegion(3, 1, 2, 2, copy.data() + (5 + 1) * 4, 5 * 4);
    // Read back the whole 8 × 4 texture, 128 bytes. The 0xFF fill means bytes the read leaves
    // untouched cannot pass as uploaded data.
    std::vector<uint8_t> read(8 * 4 * 4, 0xFF);
    gl.glBindTexture(GL_TEXTURE_2D, texture->textureId());
    gl.glGetTexImage(GL_TEXTURE_2D, 0, GL_BGRA, GL_UNSIGNED_BYTE, read.data());
    for (int y = 0; y < 2; ++y) {
        for (int x = 0; x < 2; ++x) {
            for (int byte = 0; byte < 4; ++byte) {
                // Texel (3 + x, 1 + y) of the 8-wide texture must equal pixel (1 + x, 1 + y) of
                // the 5-wide copy. For x = y = 1, that is read byte 80 against copy byte 48.
                EXPECT_EQ(read[static_cast<size_t>(((1 + y) * 8 + 3 + x) * 4 + byte)],
                          copy[static_cast<size_t>(((1 + y) * 5 + 1 + x) * 4 + byte)]);
            }
        }
    }
    texture.reset();
}

TEST(MetalTerminalRenderer, DrawsColourCellsAsQPainterFillsThem)
{
    MetalView view;
    view.resize(200, 100);
    MetalTerminalRenderer renderer(nullptr, &view);
    view.setDelegate(&renderer);
    const QColor background(30, 40, 50);
    renderer.setClearColor(background);
    // Cells in y-up pixels from the lower-left corner; the same rectangles y-down for QPainter.
    struct Fill {
        QRect rect;
        QColor color;
    };
    // The rectangles do not overlap, so the half-transparent blue blends only with the background.
    const std::vector<Fill> fills = {
        {QRect(0, 0, 200, 16), QColor(200, 10, 10)},
        {QRect(8, 16, 16, 16), QColor(10, 200, 10)},
        {QRect(192, 84, 8, 16), QColor(250, 250, 250)},
        {QRect(40, 50, 80, 30), QColor(0, 0, 255, 128)},
    };
    std::vector<ColorCell> cells;
    QImage expected(200, 100, QImage::Format_ARGB32_Premultiplied);
    expected.fill(background);
    QPainter painter(&expected);
    for (const Fill &fill : fills) {
        const QRect &r = fill.rect;
        // Flip y for the cell origin: y-up = 100 − top − height. For example, QRect(8, 16, 16, 16)
        // becomes origin (8, 68).
        cells.push_back({{static_cast<float>(r.x()), static_cast<float>(100 - r.y() - r.height())},
                         {static_cast<float>(r.width()), static_cast<float>(r.height())},
                         metalRgba(fill.color)});
        // The same fill goes into the expected image in QPainter's y-down coordinates.
        painter.fillRect(r, fill.color);
    }
    painter.end();
    FrameDrawData frame;
    frame.backgroundCells = cells;
    renderer.setFrame(std::move(frame));

    // The grab runs the renderer's drawing. Both images are converted to the same premultiplied
    // format so they compare pixel for pixel.
    const QImage drawn = view.grabFramebuffer().convertToFormat(QImage::Format_ARGB32_Premultiplied);
    // Put the setup error's text into the failure message when setup did not finish.
    ASSERT_TRUE(renderer.isReady()) << (renderer.setupError()
                                            ? renderer.setupError()->description().toStdString()
                                            : "");
    ASSERT_EQ(drawn.size(), expected.size());
    // Opaque fills agree exactly; the half-transparent one may round differently by one step.
    EXPECT_LE(comparePixels(drawn, expected, ComparedChannels::colorAndAlpha).worst, 1);
    // These two points lie outside every rectangle. A vertically flipped frame would have put the
    // red strip over (10, 90) and the green square over (10, 75).
    EXPECT_EQ(drawn.pixel(10, 90), expected.pixel(10, 90));
    EXPECT_EQ(drawn.pixel(10, 75), expected.pixel(10, 75));
    EXPECT_EQ(drawn.pixel(100, 40), expected.pixel(100, 40)) << "background";
}

TEST(MetalTerminalRenderer, AtlasesAreMadeInTheViewsContextWithinTheTextureLimit)
{
    MetalView view;
    view.resize(50, 50);
    MetalTerminalRenderer renderer(nullptr, &view);
    view.setDelegate(&renderer);
    // Only the grab brings the renderer to readiness, and the atlases with it.
    view.grabFramebuffer();
    ASSERT_TRUE(renderer.isReady());
    ASSERT_TRUE(renderer.grayscaleAtlas && renderer.colorAtlas);
    EXPECT_EQ(renderer.grayscaleAtlas->size(), 1024);
    EXPECT_EQ(renderer.colorAtlas->format(), GlyphAtlasFormat::bgra);
    const std::unique_ptr<GlDeviceProbe> probe = GlDeviceProbe::create();
    // A separate probe reads the device limit that both atlas caps must stay within.
    EXPECT_LE(renderer.grayscaleAtlas->maxSize(), probe->maxTextureSize());
    EXPECT_LE(renderer.colorAtlas->maxSize(), probe->maxTextureSize());
}

TEST(MetalTerminalRenderer, ProbeThatFindsNoDeviceFailsConstruction)
{
    MetalTerminalRenderer::Environment environment;
    // A probe that returns null stands for a machine with no usable device.
    environment.probe = [] { return std::unique_ptr<GlDeviceProbe>(); };
    const MetalError error = constructionError(environment);
    EXPECT_EQ(error.kind(), MetalError::Kind::deviceUnavailable);
    EXPECT_EQ(error.description(), "No Metal device is available.");
}

TEST(MetalTerminalRenderer, ShaderThatDoesNotLinkFailsPipelineCreation)
{
    QString source = builtInSource();
    // The colour fragment reads the colour as another type than the vertex functions write it.
    const QString colourFragment =
        QStringLiteral("in vec4 color;\nout vec4 fragColor;\nvoid main()\n{\n    fragColor = color;");
    // Stop here if the built-in source no longer contains this exact text, since replace would
    // then change nothing.
    ASSERT_TRUE(source.contains(colourFragment));
    // Each stage still compiles on its own. The vec3 input against the vertex stage's vec4 output
    // only fails when the program links.
    source.replace(
        colourFragment,
        QStringLiteral(
            "in vec3 color;\nout vec4 fragColor;\nvoid main()\n{\n    fragColor = vec4(color, 1.0);"));
    const MetalError error = constructionError(withSource(source));
    EXPECT_EQ(error.kind(), MetalError::Kind::pipelineCreationFailed);
    EXPECT_EQ(error.description(), "Failed to create Metal pipeline: text/color/cell");
}

TEST(MetalTerminalRenderer, ShaderSourceFaultsAreReportedByKind)
{
    MetalTerminalRenderer::Environment missing;
    // An empty optional is what the loader gives when the source cannot be read. The message names
    // the resource path.
    missing.loadShaderSource = [] { return std::optional<QString>(); };
    const MetalError noSource = constructionError(missing);
    EXPECT_EQ(noSource.kind(), MetalError::Kind::shaderSourceMissing);
    EXPECT_EQ(noSource.description(), "Failed to load Metal shader source: :/kestrix/gpu/Shaders.glsl");

    QString withoutFunction = builtInSource();
    // Renaming the guard removes the terminal_color_fragment section. The message lists every
    // required function, not just the missing one.
    withoutFunction.replace(QStringLiteral("#ifdef terminal_color_fragment"),
                            QStringLiteral("#ifdef unused"));
    const MetalError noFunction = constructionError(withSource(withoutFunction));
    EXPECT_EQ(noFunction.kind(), MetalError::Kind::shaderFunctionMissing);
    EXPECT_EQ(noFunction.description(),
              "Metal library missing required function: terminal_text_vertex, terminal_cell_text_vertex, "
              "terminal_text_fragment, terminal_text_fragment_gray, terminal_color_vertex, "
              "terminal_cell_color_vertex, terminal_color_fragment");

    QString broken = builtInSource();
    // The undeclared identifier makes compilation fail. The message begins with the name of the
    // section that failed.
    broken.replace(QStringLiteral("fragColor = color;"), QStringLiteral("fragColor = colour;"));
    const MetalError compileError = constructionError(withSource(broken));
    EXPECT_EQ(compileError.kind(), MetalError::Kind::shaderCompilationFailed);
    EXPECT_TRUE(compileError.description().startsWith(
        "Failed to compile Metal shader source: terminal_color_fragment: "))
        << compileError.description().toStdString();
}

TEST(MetalTerminalRenderer, FontSmoothingChangeEmptiesTheGlyphCaches)
{
    MetalView view;
    MetalTerminalRenderer renderer(nullptr, &view);
    // Seed both caches directly, so the test can see whether a smoothing change empties them.
    renderer.glyphCache[GlyphKey{"Mono", 13, 1}] = GlyphEntry{};
    renderer.customGlyphCache[CustomGlyphKey{0x2500, 8, 16, 1, 1, true}] = CustomGlyphEntry{};
    // Turning smoothing on leaves the entry in place. Only the switch to off below clears both
    // caches and passes the flag to the rasterizer.
    renderer.setFontSmoothing(true);
    EXPECT_EQ(renderer.glyphCache.size(), 1u);
    renderer.setFontSmoothing(false);
    EXPECT_TRUE(renderer.glyphCache.empty());
    EXPECT_TRUE(renderer.customGlyphCache.empty());
    EXPECT_FALSE(renderer.rasterizer.fontSmoothing);
}

} // namespace
} // namespace kestrix
