#pragma once

#include <cstdint>
#include <span>
#include <string>
#include <string_view>
#include <vector>

// Host output that carries images, well formed or hostile, made on the spot so no large file is kept.
namespace imagestreams {

// A Kitty graphics transmission: `keys` on the first command, the base64 payload in commands of
// 4096 characters with m=1 on all but the last, as a host sends a large image.
std::string kittyTransmission(std::string_view keys, std::span<const uint8_t> data);
// The same in one command, its whole payload in one APC string.
std::string kittyUnchunked(std::string_view keys, std::span<const uint8_t> data);
// An OSC 1337 inline image file, ended by BEL.
std::string inlineImageFile(std::span<const uint8_t> file);

// An RGBA PNG of rows in one colour each, a gradient from top to bottom: it compresses about a
// thousandfold (10000 x 10000 in some 400 KB) and decodes to its full size. The comment goes in a
// text chunk.
std::vector<uint8_t> gradientPng(uint32_t width, uint32_t height, std::string_view comment = {});
// A GIF89a whose screen and only image declare side x side but whose data is one pixel. Each
// variant has its own second colour, so files of the same shape differ.
std::vector<uint8_t> oversizedGif(uint16_t side, uint8_t variant = 0xFF);
// A baseline greyscale JPEG declaring side x side whose scan stops after a few bytes, without EOI.
// Each variant has its own quantiser for the lowest frequency, so files of the same shape differ.
std::vector<uint8_t> truncatedJpeg(uint16_t side, uint8_t variant = 1);

} // namespace imagestreams
