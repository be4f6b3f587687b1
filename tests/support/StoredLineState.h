#pragma once

// A line as it is stored, for tests that compare two buffers: its width, wrap flag, render mode,
// images, extent, fill cell and cells byte for byte, so two lines read the same only when they hold
// the same.

#include "Kestrix/model/BufferLine.h"

#include <string>

namespace calvero::testing {

inline std::string storedLineState(const kestrix::BufferLine &line)
{
    std::string text = std::to_string(line.dataSize()) + (line.isWrapped ? " wrapped" : "") + " mode " +
                       std::to_string(static_cast<int>(line.renderMode)) + (line.images ? " images" : "") +
                       " extent " + std::to_string(line.extent()) + " fill ";
    text.append(reinterpret_cast<const char *>(&line.fillCharacter()), sizeof(kestrix::CharData));
    text.append(reinterpret_cast<const char *>(line.getData().data()),
                static_cast<size_t>(line.dataSize()) * sizeof(kestrix::CharData));
    return text;
}

} // namespace calvero::testing
