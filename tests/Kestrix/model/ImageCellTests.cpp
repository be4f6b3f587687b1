/*
 * Checks that an ImageCell returns the same shared image it was built with and has no width or
 * height set.
 */
#include "ImageStub.h"
#include "Kestrix/model/ImageCell.h"

#include <gtest/gtest.h>

namespace kestrix {
namespace {

TEST(ImageCell, HoldsItsImageAndStartsWithoutASize)
{
    const auto image = std::make_shared<ImageStub>();
    ImageCell cell(image);
    EXPECT_EQ(cell.image(), image);
    EXPECT_FALSE(cell.width);
    EXPECT_FALSE(cell.height);
}

} // namespace
} // namespace kestrix
