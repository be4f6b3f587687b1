// libvterm through its screen layer: UTF-8 input, the alternate screen on, damage merged per scroll
// as a view would ask for it. libvterm keeps no scrollback of its own; it hands each line that
// leaves the top of the screen to the host, so this adapter copies those cells into a ring of the
// given number of lines, as its users do. Replies to the host are dropped.

#include "peers/PeerTerminal.h"

#include <vterm.h>

#include <algorithm>

namespace benchpeers {

namespace {

class VtermPeer final : public PeerTerminal {
public:
    VtermPeer(int cols, int rows, int scrollbackLines)
        : terminal_(vterm_new(rows, cols))
        , scrollback_(static_cast<size_t>(scrollbackLines))
    {
        vterm_set_utf8(terminal_, 1);
        vterm_output_set_callback(terminal_, dropOutput, nullptr);
        VTermScreen *screen = vterm_obtain_screen(terminal_);
        vterm_screen_enable_altscreen(screen, 1);
        vterm_screen_set_damage_merge(screen, VTERM_DAMAGE_SCROLL);
        callbacks_.sb_pushline = pushLine;
        vterm_screen_set_callbacks(screen, &callbacks_, this);
        vterm_screen_reset(screen, 1);
    }
    ~VtermPeer() override { vterm_free(terminal_); }
    VtermPeer(const VtermPeer &) = delete;
    VtermPeer &operator=(const VtermPeer &) = delete;

    void feed(const uint8_t *bytes, size_t length) override
    {
        vterm_input_write(terminal_, reinterpret_cast<const char *>(bytes), length);
    }

private:
    static void dropOutput(const char *, size_t, void *) {}

    static int pushLine(int cols, const VTermScreenCell *cells, void *user)
    {
        auto *peer = static_cast<VtermPeer *>(user);
        if (peer->scrollback_.empty()) {
            return 1;
        }
        std::vector<VTermScreenCell> &line = peer->scrollback_[peer->next_];
        line.assign(cells, cells + std::max(cols, 0));
        peer->next_ = (peer->next_ + 1) % peer->scrollback_.size();
        return 1;
    }

    VTerm *terminal_;
    VTermScreenCallbacks callbacks_{};
    std::vector<std::vector<VTermScreenCell>> scrollback_;
    size_t next_ = 0;
};

} // namespace

std::unique_ptr<PeerTerminal> createVtermPeer(int cols, int rows, int scrollbackLines)
{
    return std::make_unique<VtermPeer>(cols, rows, scrollbackLines);
}

} // namespace benchpeers
