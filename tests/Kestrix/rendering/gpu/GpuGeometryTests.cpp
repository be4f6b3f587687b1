/*
 * Checks the pure geometry helpers used for GPU drawing: line render-mode scaling about an anchor,
 * clipping of rectangles and their texture coordinates, aspect fitting, image quads built as six
 * vertices, choosing a placement for a placeholder cell, and finding the visible line range.
 * Rectangles are given as min and max corners, and RectF as x, y, width and height.
 */
#include "Kestrix/rendering/gpu/GpuGeometry.h"

#include <gtest/gtest.h>

namespace kestrix {
namespace {

// Builds a clip from two corners; the default-constructed noClip below is used where rectangles
// should pass through unchanged.
GpuClip clipTo(float x0, float y0, float x1, float y1)
{
    return {{{x0, y0}, {x1, y1}}, false};
}

const GpuClip noClip{};

TEST(GpuGeometry, RenderModeDoublesAndStretchesAboutTheAnchor)
{
    const GpuRect rect{{10, 100}, {20, 110}};
    EXPECT_EQ(applyRenderMode(rect, LineRenderMode::single, 100), rect);
    // Double width doubles x, so 10..20 becomes 20..40, and y is left as it was.
    EXPECT_EQ(applyRenderMode(rect, LineRenderMode::doubleWidth, 100), (GpuRect{{20, 100}, {40, 110}}));
    // y = H stays, y = H + 10 goes to H + 20.
    EXPECT_EQ(applyRenderMode(rect, LineRenderMode::doubledDown, 100), (GpuRect{{20, 100}, {40, 120}}));
    // With doubled top the anchor 110 stays fixed, and y = 100 moves to 110 − 2 × 10 = 90.
    EXPECT_EQ(applyRenderMode(rect, LineRenderMode::doubledTop, 110), (GpuRect{{20, 90}, {40, 110}}));
    // Corners come back ordered.
    EXPECT_EQ(applyRenderMode({{5, 8}, {1, 2}}, LineRenderMode::single, 0), (GpuRect{{1, 2}, {5, 8}}));
}

TEST(GpuGeometry, ClipRectCutsOrDropsAndUnclippedPasses)
{
    const GpuRect rect{{0, 0}, {10, 10}};
    EXPECT_EQ(clipRect(rect, noClip), rect);
    // The clip (5, −5)..(20, 8) meets (0, 0)..(10, 10) in (5, 0)..(10, 8).
    EXPECT_EQ(clipRect(rect, clipTo(5, -5, 20, 8)), (GpuRect{{5, 0}, {10, 8}}));
    // These two clips only touch the rectangle at x = 10 or lie below it entirely, so no area is
    // left and the result is dropped.
    EXPECT_EQ(clipRect(rect, clipTo(10, 0, 20, 10)), std::nullopt);
    EXPECT_EQ(clipRect(rect, clipTo(0, 12, 10, 20)), std::nullopt);
}

TEST(GpuGeometry, ClippedTextureCoordinatesFollowTheVisiblePart)
{
    const TexturedRect quad{{{0, 0}, {10, 20}}, {{0, 0}, {1, 1}}};
    const std::optional<TexturedRect> half = clipTexturedRect(quad, clipTo(5, 0, 100, 100));
    ASSERT_TRUE(half);
    EXPECT_EQ(half->rect, (GpuRect{{5, 0}, {10, 20}}));
    // Cutting off the left half of the 10-point-wide quad moves u from 0 to 0.5.
    EXPECT_EQ(half->texture, (GpuRect{{0.5f, 0}, {1, 1}}));
    const std::optional<TexturedRect> quarter = clipTexturedRect(quad, clipTo(-5, 5, 5, 10));
    ASSERT_TRUE(quarter);
    // x −5..5 keeps 0..5, giving u 0..0.5; y 5..10 of 0..20 gives v 0.25..0.5.
    EXPECT_EQ(quarter->texture, (GpuRect{{0, 0.25f}, {0.5f, 0.5f}}));
    EXPECT_EQ(clipTexturedRect(quad, clipTo(20, 0, 30, 20)), std::nullopt);
    // A quad of zero width is dropped when clipped but passes through unchanged when there is no
    // clip.
    EXPECT_EQ(clipTexturedRect({{{5, 5}, {5, 9}}, {}}, clipTo(0, 0, 10, 10)), std::nullopt);
    EXPECT_EQ(clipTexturedRect({{{5, 5}, {5, 9}}, {}}, noClip), (TexturedRect{{{5, 5}, {5, 9}}, {}}));
}

TEST(GpuGeometry, AspectFitCentresTheImage)
{
    // 200 × 100 fitted into 100 × 100 scales by 0.5 to 100 × 50, centred at y = (100 − 50) / 2 =
    // 25.
    EXPECT_EQ(aspectFitRect(200, 100, {0, 0, 100, 100}), (RectF{0, 25, 100, 50}));
    // 100 × 200 scales to 50 × 100, centred at x = 10 + (100 − 50) / 2 = 35.
    EXPECT_EQ(aspectFitRect(100, 200, {10, 10, 100, 100}), (RectF{35, 10, 50, 100}));
    EXPECT_EQ(aspectFitRect(50, 50, {0, 0, 100, 200}), (RectF{0, 50, 100, 100}));
    for (const auto &[width, height] : {std::pair{0.0, 10.0}, {10.0, -1.0}}) {
        // A zero or negative image size returns the target unchanged.
        EXPECT_EQ(aspectFitRect(width, height, {1, 2, 3, 4}), (RectF{1, 2, 3, 4}));
    }
    // A target of zero width is also returned unchanged.
    EXPECT_EQ(aspectFitRect(10, 10, {1, 2, 0, 4}), (RectF{1, 2, 0, 4}));
}

TEST(GpuGeometry, ImageDrawIsTwoWhiteTrianglesOfTheScaledRectangle)
{
    // The last argument, 2, scales the rectangle (1, 2)..(3, 4) to (2, 4)..(6, 8).
    const std::optional<ImageDraw> draw =
        makeImageDraw(nullptr, LineRenderMode::single, noClip, {{1, 2}, {3, 4}}, {{0, 0}, {1, 1}}, 0, 2);
    ASSERT_TRUE(draw);
    const GpuColor white{1, 1, 1, 1};
    // The two triangles are min-min, max-min, min-max and then max-min, max-max, min-max; each
    // vertex's texture coordinate follows its corner.
    const std::vector<GlyphVertex> expected = {
        {{2, 4}, {0, 0}, white}, {{6, 4}, {1, 0}, white}, {{2, 8}, {0, 1}, white},
        {{6, 4}, {1, 0}, white}, {{6, 8}, {1, 1}, white}, {{2, 8}, {0, 1}, white},
    };
    EXPECT_EQ(draw->vertices, expected);
}

TEST(GpuGeometry, ImageDrawOutsideTheClipIsDroppedAndHalfInsideKeepsItsHalf)
{
    EXPECT_FALSE(makeImageDraw(nullptr, LineRenderMode::single, clipTo(0, 0, 10, 10), {{20, 0}, {30, 10}},
                               {{0, 0}, {1, 1}}, 0, 1));
    const std::optional<ImageDraw> half = makeImageDraw(nullptr, LineRenderMode::single, clipTo(0, 0, 10, 10),
                                                        {{0, 5}, {10, 15}}, {{0, 0}, {1, 1}}, 0, 1);
    ASSERT_TRUE(half);
    EXPECT_EQ(half->vertices[0].position, (GpuPoint{0, 5}));
    EXPECT_EQ(half->vertices[0].texCoord, (GpuPoint{0, 0}));
    // The clip keeps y 5..10 of 5..15, so vertex 4, the max corner, ends at v = 0.5.
    EXPECT_EQ(half->vertices[4].position, (GpuPoint{10, 10}));
    EXPECT_EQ(half->vertices[4].texCoord, (GpuPoint{1, 0.5f}));
}

TEST(GpuGeometry, PlaceholderFindsTheFirstPlacementHoldingTheCell)
{
    // Placement 4 covers 2 × 2 cells, placement 5 has zero columns and so covers nothing, and
    // placement 6 covers 5 × 5 cells.
    const std::vector<KittyPlacementRecord> placements = {
        {.imageId = 1, .placementId = 4, .cols = 2, .rows = 2, .isVirtual = true},
        {.imageId = 1, .placementId = 5, .cols = 0, .rows = 9, .isVirtual = true},
        {.imageId = 1, .placementId = 6, .cols = 5, .rows = 5, .isVirtual = true},
    };
    const auto cell = [](uint32_t placementId, int64_t row, int64_t col) {
        KittyPlaceholderCell placeholder;
        placeholder.imageId = 1;
        placeholder.placementId = placementId;
        placeholder.placeholderRow = row;
        placeholder.placeholderCol = col;
        return placeholder;
    };
    // Placement id 0 matches any placement, and the first in the list that holds the cell wins;
    // row 3 lies outside placement 4's two rows, so placement 6 is chosen.
    EXPECT_EQ(placementForPlaceholder(placements, cell(0, 1, 1))->placementId, 4u);
    EXPECT_EQ(placementForPlaceholder(placements, cell(0, 3, 1))->placementId, 6u);
    EXPECT_EQ(placementForPlaceholder(placements, cell(6, 0, 0))->placementId, 6u);
    // Naming placement 5 finds nothing, because it has no columns.
    EXPECT_FALSE(placementForPlaceholder(placements, cell(5, 0, 0)));
    // Row 5 lies past every placement, the largest of which ends at row 4.
    EXPECT_FALSE(placementForPlaceholder(placements, cell(0, 5, 0)));
}

TEST(GpuGeometry, VisibleLineRange)
{
    EXPECT_EQ(visibleLineRange(0, 24, 0), std::nullopt);
    EXPECT_EQ(visibleLineRange(0, 24, 100), (LineIndexRange{0, 23}));
    EXPECT_EQ(visibleLineRange(90, 24, 100), (LineIndexRange{90, 99}));
    // A start at or past the line count gives no range.
    EXPECT_EQ(visibleLineRange(100, 24, 100), std::nullopt);
}

} // namespace
} // namespace kestrix
