#include "Kestrix/core/KittyGraphics.h"
#include "KittyPlacementTestSupport.h"
#include "TerminalTestSupport.h"

#include <gtest/gtest.h>

#include <algorithm>
#include <functional>
#include <string>
#include <vector>

namespace kestrix {
namespace {

using testing::FakeKittyView;
using testing::optionsOfSize;
using testing::RecordingDelegate;

std::string describe(const Color &color)
{
    return std::to_string(color.red) + "/" + std::to_string(color.green) + "/" + std::to_string(color.blue);
}

std::string describe(const std::optional<CharSetMap> &map)
{
    if (!map) {
        return "none";
    }
    std::string shown;
    for (uint8_t byte = 0x20; byte < 0x7f; ++byte) {
        shown += std::to_string(map->lookup(byte).value_or(byte)) + ",";
    }
    return shown;
}

// Every line of a screen, scrollback included, with everything a renderer reads of it: the wrap
// flag, render mode, images, and each cell's cluster, width, attributes and payload.
void appendLines(std::vector<std::string> &state, Terminal &terminal, Buffer &screen)
{
    for (int64_t row = 0; row < screen.lines().count(); ++row) {
        const BufferLine &line = screen.lines()[row];
        std::string text = std::to_string(line.dataSize()) + (line.isWrapped ? " wrapped" : "") + " mode " +
                           std::to_string(static_cast<int>(line.renderMode)) + " images " +
                           std::to_string(line.images ? line.images->size() : 0) + " |";
        for (int64_t col = 0; col < line.dataSize(); ++col) {
            const CharData &cell = line[col];
            text += terminal.stringForCellCode(cell.code) + "/" + std::to_string(cell.width) + "/" +
                    cell.attribute.sgrParameters() + "/" + std::to_string(cell.payload.code) + "|";
        }
        state.push_back(text);
    }
}

void appendScreen(std::vector<std::string> &state, Terminal &terminal, Buffer &screen)
{
    const Buffer::LastBufferStorage &last = screen.lastBufferStorage;
    std::string tabStops;
    for (const uint8_t stop : screen.tabStops) {
        tabStops += stop != 0 ? 'T' : '.';
    }
    state.push_back(
        "size " + std::to_string(screen.cols()) + "x" + std::to_string(screen.rows()) + " lines " +
        std::to_string(screen.lines().count()) + " of " + std::to_string(screen.lines().maxLength()) +
        " cursor " + std::to_string(screen.x()) + "," + std::to_string(screen.y()) + " yBase " +
        std::to_string(screen.yBase()) + " yDisp " + std::to_string(screen.yDisp()) + " xBase " +
        std::to_string(screen.xBase) + " linesTop " + std::to_string(screen.linesTop) + " region " +
        std::to_string(screen.scrollTop()) + "-" + std::to_string(screen.scrollBottom()) + " margins " +
        std::to_string(screen.marginLeft()) + "-" + std::to_string(screen.marginRight()) + " images " +
        std::to_string(screen.linesWithImagesCount()) + " last " + std::to_string(last.y) + "," +
        std::to_string(last.x) + " " + std::to_string(last.cols) + "x" + std::to_string(last.rows) +
        " tabs " + tabStops);
    state.push_back("saved " + std::to_string(screen.savedX) + "," + std::to_string(screen.savedY) + " " +
                    screen.savedAttr.sgrParameters() + " origin " + std::to_string(screen.savedOriginMode) +
                    " margins " + std::to_string(screen.savedMarginMode) + " wrap " +
                    std::to_string(screen.savedWraparound) + " reverse " +
                    std::to_string(screen.savedReverseWraparound) + " charset " +
                    describe(screen.savedCharset));
    appendLines(state, terminal, screen);
}

// What a host, a view and a renderer can tell of a terminal: the replies to the mode, cursor,
// setting and keyboard reports, the normal screen whole with its scrollback, the palette and
// colours, titles and their stacks, character sets, Kitty images and placements, and how the
// terminal answers a few probes (restoring the saved cursor, tabbing across, printing under the
// designated sets, a joining mark, the alternate screen as the next visit shows it). The probes
// change the terminal; two terminals compared both get them.
std::vector<std::string> observedState(Terminal &terminal, RecordingDelegate &host)
{
    std::vector<std::string> state;
    const auto reply = [&](std::string_view query) {
        host.sent.clear();
        terminal.feedString(query);
        state.push_back(std::string(query.substr(1)) + " -> " + host.sent);
    };
    for (const int mode : {1,    3,    4,    5,    6,    7,    9,    12,   25,   40,   45,   47,   66,  69,
                           1000, 1002, 1003, 1004, 1005, 1006, 1015, 1016, 1047, 1048, 1049, 2004, 2026}) {
        reply("\x1b[?" + std::to_string(mode) + "$p");
    }
    for (const int mode : {4, 20}) {
        reply("\x1b[" + std::to_string(mode) + "$p");
    }
    for (const std::string_view setting : {"m", "r", "s", " q", "\"q", "\"p"}) {
        reply("\x1bP$q" + std::string(setting) + "\x1b\\");
    }
    reply("\x1b[6n");
    reply("\x1b[?6n");
    reply("\x1b[?u");

    state.push_back("active " + std::string(terminal.isAlternateBufferActive() ? "alternate" : "normal") +
                    " size " + std::to_string(terminal.cols()) + "x" + std::to_string(terminal.rows()) +
                    " hidden " + std::to_string(terminal.cursorHidden()));
    appendScreen(state, terminal, *terminal.normalBuffer());

    std::string palette = "palette";
    for (const Color &color : terminal.ansiColors()) {
        palette += " " + describe(color);
    }
    state.push_back(palette);
    state.push_back("colours " + describe(terminal.foregroundColor()) + " " +
                    describe(terminal.backgroundColor()) + " " +
                    (terminal.cursorColor() ? describe(*terminal.cursorColor()) : "none"));
    std::string titles = "titles " + terminal.terminalTitle() + " icon " + terminal.iconTitle() + " stacks";
    for (const std::string &title : terminal.terminalTitleStack()) {
        titles += " " + title;
    }
    titles += " /";
    for (const std::string &title : terminal.terminalIconStack()) {
        titles += " " + title;
    }
    state.push_back(titles);
    state.push_back("title modes " + std::to_string(terminal.xtermTitleSetUtf()) +
                    std::to_string(terminal.xtermTitleSetHex()) +
                    std::to_string(terminal.xtermTitleQueryUtf()) +
                    std::to_string(terminal.xtermTitleQueryHex()) + " directory " +
                    terminal.hostCurrentDirectory().value_or("none") + " document " +
                    terminal.hostCurrentDocument().value_or("none"));
    state.push_back("conformance " + std::to_string(static_cast<int>(terminal.conformance())) + " 8-bit " +
                    std::to_string(terminal.cc().send8bit) + " shift capture " +
                    std::to_string(terminal.mouseShiftCapture()) + " link " +
                    std::to_string(terminal.hyperLinkTracking().has_value()) + " synchronized " +
                    std::to_string(terminal.synchronizedOutputActive()));
    state.push_back("charsets level " + std::to_string(terminal.gLevel()) + " active " +
                    describe(terminal.charset()));
    for (const std::optional<CharSetMap> &set : terminal.gCharsets()) {
        state.push_back("G " + describe(set));
    }
    state.push_back("keyboard " + std::to_string(terminal.keyboardModeNormal().flags.rawValue) + "+" +
                    std::to_string(terminal.keyboardModeNormal().stack.size()) + " alternate " +
                    std::to_string(terminal.keyboardModeAlt().flags.rawValue) + "+" +
                    std::to_string(terminal.keyboardModeAlt().stack.size()));
    const KittyGraphicsState &kitty = terminal.kittyGraphics().state;
    state.push_back("kitty images " + std::to_string(kitty.imagesById.size()) + " numbers " +
                    std::to_string(kitty.imageNumbers.size()) + " placements " +
                    std::to_string(kitty.placementsByKey.size()) + " bytes " +
                    std::to_string(kitty.totalImageBytes));

    // The probes: what the saved cursor restores, where tabs stop, what a joining mark joins and
    // what the sets print, and the alternate screen with its keyboard flags and saved cursor.
    terminal.feedString("\x1b"
                        "8");
    reply("\x1b[6n");
    reply("\x1bP$qm\x1b\\");
    terminal.feedString("\r\t\t\t");
    reply("\x1b[6n");
    terminal.feedString("\u0301q`a\x0eq`a\x0f\x1bnq`a\x1b}q`a");
    terminal.feedString("\x1b[?1049h");
    reply("\x1b[?u");
    terminal.feedString("alt\x1b"
                        "8");
    reply("\x1b[6n");
    appendScreen(state, terminal, *terminal.buffer());
    terminal.feedString("\x1b[?1049l");
    appendScreen(state, terminal, *terminal.buffer());
    reply("\x1b[6n");
    return state;
}

// The entries in which two observed states differ, each side's shown: gtest prints only the start of
// a long list.
std::vector<std::string> differences(const std::vector<std::string> &reset,
                                     const std::vector<std::string> &fresh)
{
    std::vector<std::string> different;
    for (size_t i = 0; i < std::max(reset.size(), fresh.size()); ++i) {
        const std::string left = i < reset.size() ? reset[i] : "(none)";
        const std::string right = i < fresh.size() ? fresh[i] : "(none)";
        if (left != right) {
            different.push_back("reset: " + left + "\n  new: " + right);
        }
    }
    return different;
}

struct Dirtying {
    const char *what;
    std::string hostOutput;
};

// Sequences that each leave a state a new terminal does not have and a full reset undoes. What a
// reset leaves as it was is not set: the cursor's visibility, the palette and the colours, the
// titles, the cursor style, modes 4, 45, 1004 and the mouse encodings, the current document, and
// the alternate screen's text and saved cursor (mode 47 leaves them there).
const std::vector<Dirtying> &dirtyings()
{
    static const std::vector<Dirtying> cases = {
        {"text in colours, wrapped",
         "\x1b[1;31;44mred on blue\x1b[4:3m curly under\x1b[m wraps past the edge"},
        {"a screen and more of scrollback", std::string(40, '\n') + "\x1b[7mlast\x1b[m"},
        {"erased in a colour", "\x1b[42m\x1b[2J\x1b[3;1H\x1b[K\x1b[m"},
        {"wide and joined text", "\xe4\xb8\xad\xe6\x96\x87"
                                 "e\xcc\x81\xf0\x9f\x91\x8d\xf0\x9f\x8f\xbd"},
        {"a hyperlink", "\x1b]8;;https://example.com\x1b\\link"},
        {"a hyperlink left open", "\x1b]8;id=1;https://example.com\x1b\\open"},
        {"double width and height lines", "\x1b#6wide\r\n\x1b#3top\r\n\x1b#4bottom"},
        {"tab stops set and cleared", "\x1b[3g\x1b[3G\x1bH\x1b[7G\x1bH"},
        {"a scroll region", "\x1b[2;4r"},
        {"margins", "\x1b[?69h\x1b[3;7s"},
        {"the cursor moved and saved", "\x1b[3;5H\x1b[1;33m\x1b"
                                       "7\x1b[m"},
        {"the cursor saved by mode 1048", "\x1b[2;2H\x1b[?1048h"},
        {"origin mode", "\x1b[2;4r\x1b[?6h"},
        {"insert and line feed modes", "\x1b[4h\x1b[20h"},
        {"no wraparound", "\x1b[?7l"},
        {"application keypad and cursor keys", "\x1b=\x1b[?1h"},
        {"bracketed paste", "\x1b[?2004h"},
        {"mouse tracking", "\x1b[?1003h\x1b[>1s"},
        {"blinking cursor and no 80/132 switch", "\x1b[?12h\x1b[?40l"},
        {"a pending wrap", "\x1b[1;10Hx"},
        {"character sets designated and shifted", "\x1b(0\x1b)A\x1b*<\x1b+0\x0e\x1bo"},
        {"a saved character set", "\x1b(0\x1b"
                                  "7\x1b(B"},
        {"reverse video attributes", "\x1b[?5h"},
        {"eight-bit replies and a conformance level", "\x1b G\x1b[62\"p"},
        {"title modes", "\x1b[>0;1;2;3t"},
        {"a working directory", "\x1b]7;file://host/tmp\x1b\\"},
        {"Kitty keyboard flags on both screens", "\x1b[>1u\x1b[>3u\x1b[=5;1u\x1b[?1049h\x1b[>8u\x1b[?1049l"},
        {"Kitty images stored and placed",
         "\x1b_Ga=T,i=7,s=1,v=1;AAAAAA==\x1b\\\x1b_Ga=t,I=9,s=1,v=1;AAAAAA==\x1b\\\r\n"},
        {"an image placed without an id", "\x1b_Ga=T,s=1,v=1,c=2,r=2;AAAAAA==\x1b\\"},
        {"synchronized output begun", "\x1b[?2026h"},
        {"the alternate screen visited", "\x1b[?1049hgone\x1b[?1049l"},
        {"a reset half way through a sequence", "\x1b[3;4"},
    };
    return cases;
}

// Each state alone and all of them together, fed to a new terminal and to one just reset (whose
// screen then holds nothing but its own lines): after a full reset the terminal is what a new one
// is.
TEST(TerminalResets, FullResetLeavesWhatANewTerminalHas)
{
    const TerminalOptions options = optionsOfSize(10, 5, 20);
    std::string everything;
    for (const Dirtying &each : dirtyings()) {
        everything += each.hostOutput + "\x1b[m";
    }
    std::vector<Dirtying> cases = dirtyings();
    cases.push_back({"nothing", ""});
    cases.push_back({"all of them", everything});
    for (const Dirtying &each : cases) {
        for (const bool afterAReset : {false, true}) {
            FakeKittyView resetHost;
            Terminal reset(&resetHost, options);
            reset.feedString((afterAReset ? "\x1b"
                                            "c"
                                          : "") +
                             each.hostOutput +
                             "\x1b"
                             "c");
            FakeKittyView freshHost;
            Terminal fresh(&freshHost, options);
            EXPECT_EQ(differences(observedState(reset, resetHost), observedState(fresh, freshHost)),
                      std::vector<std::string>())
                << each.what << (afterAReset ? ", after a reset" : "");
        }
    }
}

// A reset keeps the size the host set last, by resizing, by the 80/132-column switch or by the
// scrollback length: after text and a reset at that size, a terminal is what a new one of the size
// is.
TEST(TerminalResets, FullResetAfterASizeChangeLeavesWhatANewTerminalOfThatSizeHas)
{
    struct Case {
        const char *what;
        std::function<void(Terminal &)> change;
        TerminalOptions newOptions;
    };
    const Case cases[] = {
        {"resized narrower and shorter", [](Terminal &t) { t.resizeScreen(60, 3); },
         optionsOfSize(60, 3, 20)},
        {"resized taller", [](Terminal &t) { t.resizeScreen(80, 7); }, optionsOfSize(80, 7, 20)},
        {"resized wider", [](Terminal &t) { t.resizeScreen(100, 5); }, optionsOfSize(100, 5, 20)},
        {"132 columns and back", [](Terminal &t) { t.feedString("\x1b[?3h\x1b[?3l"); },
         optionsOfSize(80, 5, 20)},
        {"a longer scrollback", [](Terminal &t) { t.setScrollbackLines(50); }, optionsOfSize(80, 5, 50)},
        {"no scrollback", [](Terminal &t) { t.setScrollbackLines(0); }, optionsOfSize(80, 5, 0)},
    };
    const std::string text = "\x1b[1mtext\x1b[m\r\n" + std::string(30, '\n') + "more\x1b[2;3r";
    for (const Case &each : cases) {
        for (const bool withText : {false, true}) {
            FakeKittyView resetHost;
            Terminal reset(&resetHost, optionsOfSize(80, 5, 20));
            each.change(reset);
            reset.feedString((withText ? text : "") + "\x1b"
                                                      "c");
            FakeKittyView freshHost;
            Terminal fresh(&freshHost, each.newOptions);
            EXPECT_EQ(differences(observedState(reset, resetHost), observedState(fresh, freshHost)),
                      std::vector<std::string>())
                << each.what << (withText ? " with text" : "");
        }
    }
}

} // namespace
} // namespace kestrix
