// Where host output enters the engine: bytes go to the parser, on the terminal's own thread only.
// A feeder that may meet held work uses feedBytesUntil and keeps what was not taken until the
// delegate hears the input released; the others feed whole runs.

#include "Kestrix/core/Terminal.h"

#include <cassert>

namespace kestrix {

// A terminal is fed on the thread that made it, its host's main thread, and nowhere else.
void Terminal::feedBytes(ByteSpan bytes)
{
    assert(lifeline_.onOwnersThread());
    parser_->parse(bytes);
}

size_t Terminal::feedBytesUntil(ByteSpan bytes, const std::function<bool()> &stopAfterCommand)
{
    assert(lifeline_.onOwnersThread());
    return parser_->parse(bytes, stopAfterCommand);
}

void Terminal::feedString(std::string_view text)
{
    assert(lifeline_.onOwnersThread());
    parser_->parse(ByteSpan(reinterpret_cast<const uint8_t *>(text.data()), text.size()));
}

} // namespace kestrix
