#pragma once

#include <cstddef>
#include <cstdint>
#include <memory>
#include <vector>

// Another terminal engine the feed bench measures side by side with Kestrix, linked from its
// distribution package when the build found it. Each peer parses the bytes and keeps its screen
// model up to date, scrollback included, and nothing more: no drawing, no replies to the host.
namespace benchpeers {

class PeerTerminal {
public:
    virtual ~PeerTerminal() = default;
    virtual void feed(const uint8_t *bytes, size_t length) = 0;
};

struct PeerEngine {
    const char *name;
    std::unique_ptr<PeerTerminal> (*create)(int cols, int rows, int scrollbackLines);
};

// The peers this build links, in a fixed order.
std::vector<PeerEngine> availablePeers();

} // namespace benchpeers
