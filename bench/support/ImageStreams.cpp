#include "support/ImageStreams.h"

#include "Kestrix/model/Base64.h"
#include "fixtures/PngWriting.h"

#include <algorithm>
#include <zlib.h>

namespace imagestreams {

namespace {

constexpr size_t kittyChunk = 4096;

void appendLittleEndian16(std::vector<uint8_t> &out, uint16_t value)
{
    out.push_back(static_cast<uint8_t>(value));
    out.push_back(static_cast<uint8_t>(value >> 8));
}

void appendBigEndian16(std::vector<uint8_t> &out, uint16_t value)
{
    out.push_back(static_cast<uint8_t>(value >> 8));
    out.push_back(static_cast<uint8_t>(value));
}

} // namespace

std::string kittyUnchunked(std::string_view keys, std::span<const uint8_t> data)
{
    return "\x1b_G" + std::string(keys) + ";" + kestrix::Base64::encode(data) + "\x1b\\";
}

std::string kittyTransmission(std::string_view keys, std::span<const uint8_t> data)
{
    const std::string payload = kestrix::Base64::encode(data);
    std::string out;
    size_t offset = 0;
    do {
        const bool last = payload.size() - offset <= kittyChunk;
        out += "\x1b_G";
        if (offset == 0) {
            out += keys;
            out += last ? "" : ",m=1";
        } else {
            out += last ? "m=0" : "m=1";
        }
        out += ';';
        out.append(payload, offset, kittyChunk);
        out += "\x1b\\";
        offset += kittyChunk;
    } while (offset < payload.size());
    return out;
}

std::string inlineImageFile(std::span<const uint8_t> file)
{
    return "\x1b]1337;File=inline=1;size=" + std::to_string(file.size()) + ":" +
           kestrix::Base64::encode(file) + "\x07";
}

std::vector<uint8_t> gradientPng(uint32_t width, uint32_t height, std::string_view comment)
{
    // Each row filtered by Sub: its first pixel, then zeros, which run-length deflating shrinks
    // about as far as deflate goes.
    std::vector<uint8_t> row(1 + size_t{width} * 4, 0);
    row[0] = 1;
    z_stream stream{};
    deflateInit2(&stream, Z_BEST_COMPRESSION, Z_DEFLATED, 15, 9, Z_RLE);
    std::vector<uint8_t> idat;
    std::vector<uint8_t> window(1 << 16);
    for (uint32_t y = 0; y < height; ++y) {
        const auto shade = static_cast<uint8_t>(uint64_t{y} * 255 / std::max<uint32_t>(height - 1, 1));
        row[1] = shade;
        row[2] = 0x60;
        row[3] = static_cast<uint8_t>(255 - shade);
        row[4] = 0xFF;
        stream.next_in = row.data();
        stream.avail_in = static_cast<uInt>(row.size());
        const int flush = y + 1 == height ? Z_FINISH : Z_NO_FLUSH;
        do {
            stream.next_out = window.data();
            stream.avail_out = static_cast<uInt>(window.size());
            deflate(&stream, flush);
            idat.insert(idat.end(), window.data(), stream.next_out);
        } while (stream.avail_out == 0);
    }
    deflateEnd(&stream);
    return fixtures::rgbaPngWithImageData(width, height, idat, comment);
}

std::vector<uint8_t> oversizedGif(uint16_t side, uint8_t variant)
{
    std::vector<uint8_t> gif = {'G', 'I', 'F', '8', '9', 'a'};
    // The logical screen, with a global table of two colours.
    appendLittleEndian16(gif, side);
    appendLittleEndian16(gif, side);
    gif.insert(gif.end(), {0x80, 0, 0, 0, 0, 0, variant, 0xFF, 0xFF});
    // One image covering the screen.
    gif.push_back(0x2C);
    appendLittleEndian16(gif, 0);
    appendLittleEndian16(gif, 0);
    appendLittleEndian16(gif, side);
    appendLittleEndian16(gif, side);
    gif.push_back(0);
    // LZW with 2-bit codes: clear (4), colour 0, end (5), three bits each from the low end.
    gif.insert(gif.end(), {2, 2, 0x44, 0x01, 0});
    gif.push_back(0x3B);
    return gif;
}

std::vector<uint8_t> truncatedJpeg(uint16_t side, uint8_t variant)
{
    std::vector<uint8_t> jpeg = {0xFF, 0xD8};
    // One quantisation table of ones but for the first.
    jpeg.insert(jpeg.end(), {0xFF, 0xDB, 0x00, 0x43, 0x00, std::max<uint8_t>(variant, 1)});
    jpeg.insert(jpeg.end(), 63, 1);
    // Baseline frame, 8 bits, one component sampled 1x1 with table 0.
    jpeg.insert(jpeg.end(), {0xFF, 0xC0, 0x00, 0x0B, 0x08});
    appendBigEndian16(jpeg, side);
    appendBigEndian16(jpeg, side);
    jpeg.insert(jpeg.end(), {0x01, 0x01, 0x11, 0x00});
    // A DC and an AC table of one code each, "0": a zero difference, and the end of the block.
    jpeg.insert(jpeg.end(), {0xFF, 0xC4, 0x00, 0x26});
    for (const uint8_t tableClass : {0x00, 0x10}) {
        jpeg.push_back(tableClass);
        jpeg.push_back(1);
        jpeg.insert(jpeg.end(), 15, 0);
        jpeg.push_back(0);
    }
    // The scan of that component, then a few blocks' worth of bits and the end of the data.
    jpeg.insert(jpeg.end(), {0xFF, 0xDA, 0x00, 0x08, 0x01, 0x01, 0x00, 0x00, 0x3F, 0x00});
    jpeg.insert(jpeg.end(), 4, 0x00);
    return jpeg;
}

} // namespace imagestreams
