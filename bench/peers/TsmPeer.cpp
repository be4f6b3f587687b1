// libtsm: its VTE parser writing into its screen, which keeps the given number of scrollback lines
// itself. Nothing draws, so the screen is never asked for its cells; replies to the host and log
// messages are dropped.

#include "peers/PeerTerminal.h"

#include <libtsm.h>

namespace benchpeers {

namespace {

class TsmPeer final : public PeerTerminal {
public:
    TsmPeer(int cols, int rows, int scrollbackLines)
    {
        tsm_screen_new(&screen_, nullptr, nullptr);
        tsm_screen_set_max_sb(screen_, static_cast<unsigned>(scrollbackLines));
        tsm_screen_resize(screen_, static_cast<unsigned>(cols), static_cast<unsigned>(rows));
        tsm_vte_new(&vte_, screen_, dropOutput, nullptr, nullptr, nullptr);
    }
    ~TsmPeer() override
    {
        tsm_vte_unref(vte_);
        tsm_screen_unref(screen_);
    }
    TsmPeer(const TsmPeer &) = delete;
    TsmPeer &operator=(const TsmPeer &) = delete;

    void feed(const uint8_t *bytes, size_t length) override
    {
        tsm_vte_input(vte_, reinterpret_cast<const char *>(bytes), length);
    }

private:
    static void dropOutput(tsm_vte *, const char *, size_t, void *) {}

    tsm_screen *screen_ = nullptr;
    tsm_vte *vte_ = nullptr;
};

} // namespace

std::unique_ptr<PeerTerminal> createTsmPeer(int cols, int rows, int scrollbackLines)
{
    return std::make_unique<TsmPeer>(cols, rows, scrollbackLines);
}

} // namespace benchpeers
