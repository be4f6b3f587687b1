/*
 * Lists the peer terminals compiled into the bench, each adapter enabled by its own macro adding
 * its name and factory.
 */
#include "peers/PeerTerminal.h"

namespace benchpeers {

#ifdef CALVERO_BENCH_PEER_VTERM
std::unique_ptr<PeerTerminal> createVtermPeer(int cols, int rows, int scrollbackLines);
#endif
#ifdef CALVERO_BENCH_PEER_TSM
std::unique_ptr<PeerTerminal> createTsmPeer(int cols, int rows, int scrollbackLines);
#endif

// Empty when neither peer macro is defined; libvterm comes before libtsm when both are.
std::vector<PeerEngine> availablePeers()
{
    std::vector<PeerEngine> peers;
#ifdef CALVERO_BENCH_PEER_VTERM
    peers.push_back({"libvterm", createVtermPeer});
#endif
#ifdef CALVERO_BENCH_PEER_TSM
    peers.push_back({"libtsm", createTsmPeer});
#endif
    return peers;
}

} // namespace benchpeers
