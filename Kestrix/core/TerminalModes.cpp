// Modes: SM/RM, DECSET/DECRST with the screen and column switches, DECRQM, the soft reset, the
// conformance level and the cursor style.

#include "Kestrix/core/DecPrivateModes.h"
#include "Kestrix/core/NumberedRows.h"
#include "Kestrix/core/Terminal.h"
#include "Kestrix/core/TerminalDelegate.h"

#include <algorithm>
#include <array>

namespace kestrix {

namespace {

// DECRQM state values.
constexpr int notRecognized = 0;
constexpr int modeSet = 1;
constexpr int modeReset = 2;
constexpr int permanentlySet = 3;
constexpr int permanentlyReset = 4;

constexpr int stateOf(bool on)
{
    return on ? modeSet : modeReset;
}

// What DECSET 5 makes curAttr: the default colours swapped, nothing else.
Attribute reverseVideoAttribute()
{
    Attribute attribute;
    attribute.fg = Attribute::Color::defaultInvertedColor();
    attribute.bg = Attribute::Color::defaultInvertedColor();
    return attribute;
}

} // namespace

// MARK: The DEC private modes

// The table of DEC private modes and the changes its rows make; a friend of Terminal, as the
// fields the modes set are private.
struct DecPrivateModeRows {
    using enum DecModeSides;
    using MouseMode = Terminal::MouseMode;
    using Encoding = Terminal::MouseProtocolEncoding;

    template <bool Terminal::*flag> static void setFlag(Terminal &t, bool on) { t.*flag = on; }

    template <MouseMode mode> static void setMouseMode(Terminal &t, bool on)
    {
        t.setMouseMode(on ? mode : MouseMode::off);
    }

    template <Encoding encoding> static void setMouseProtocol(Terminal &t, bool on)
    {
        t.mouseProtocol_ = on ? encoding : Encoding::x10;
    }

    template <int64_t mode> static void switchScreen(Terminal &t, bool on) { t.switchScreen(mode, on); }

    // DECANM: set is the ANSI mode, which is all there is; every set starts from US ASCII.
    static void designateAsciiEverywhere(Terminal &t, bool)
    {
        for (uint8_t slot = 0; slot < t.gCharsets_.size(); ++slot) {
            t.designateCharset(slot, std::nullopt);
        }
    }

    static void switchColumns(Terminal &t, bool on)
    {
        if (t.allow80To132_) {
            t.switchColumns(on ? 132 : 80);
        }
    }

    static void setReverseVideo(Terminal &t, bool on)
    {
        t.curAttr_ = on ? reverseVideoAttribute() : Attribute();
    }

    static void setWraparound(Terminal &t, bool on) { t.writingModes_.wraparound = on; }

    static void showCursor(Terminal &t, bool on)
    {
        if (on) {
            t.makeCursorVisible();
        } else {
            t.makeCursorHidden();
        }
    }

    // Reverse wraparound needs wraparound.
    static void setReverseWraparound(Terminal &t, bool on)
    {
        t.reverseWraparound_ = on && t.writingModes_.wraparound;
    }

    static void setMarginMode(Terminal &t, bool on) { t.writingModes_.marginMode = on; }

    // A focus report for the current state goes out at once.
    static void setSendFocus(Terminal &t, bool on)
    {
        t.sendFocus_ = on;
        if (on) {
            t.sendFocusReport();
        }
    }

    static void saveOrRestoreCursor(Terminal &t, bool on)
    {
        t.saveCursorMode_ = on;
        if (on) {
            t.cmdSaveCursor();
        } else {
            t.cmdRestoreCursor();
        }
    }

    static void setSynchronizedOutput(Terminal &t, bool on)
    {
        if (on) {
            t.beginSynchronizedOutputMode();
        } else {
            t.endSynchronizedOutput();
        }
    }

    template <int state> static int always(const Terminal &) { return state; }

    template <bool (Terminal::*flag)() const> static int state(const Terminal &t)
    {
        return stateOf((t.*flag)());
    }

    template <MouseMode mode> static int mouseModeState(const Terminal &t)
    {
        return stateOf(t.mouseMode() == mode);
    }

    template <Encoding encoding> static int mouseProtocolState(const Terminal &t)
    {
        return stateOf(t.mouseProtocol() == encoding);
    }

    static int columnsState(const Terminal &t) { return stateOf(t.buffer()->cols() == 132); }

    // Set while the attribute is exactly what setting the mode made it; any SGR since resets it.
    static int reverseVideoState(const Terminal &t)
    {
        return stateOf(t.curAttr() == reverseVideoAttribute());
    }

    static int wraparoundState(const Terminal &t) { return stateOf(t.writingModes_.wraparound); }

    static int cursorShownState(const Terminal &t) { return stateOf(!t.cursorHidden()); }

    static int marginModeState(const Terminal &t) { return stateOf(t.writingModes_.marginMode); }

    // One row per mode, by number. A mode the terminal cannot change reports itself permanently set
    // or reset, by what the terminal does; a side such a row takes changes nothing.
    static constexpr auto rows()
    {
        return std::to_array<DecPrivateMode>({
            {1, "DECCKM", both, setFlag<&Terminal::applicationCursor_>, state<&Terminal::applicationCursor>},
            // There is no VT52 mode.
            {2, "DECANM", setOnly, designateAsciiEverywhere, always<permanentlySet>},
            {3, "DECCOLM", both, switchColumns, columnsState},
            {4, "DECSCLM", both, setFlag<&Terminal::smoothScroll_>, state<&Terminal::smoothScroll>},
            {5, "DECSCNM", both, setReverseVideo, reverseVideoState},
            {6, "DECOM", both, setFlag<&Terminal::originMode_>, state<&Terminal::originMode>},
            {7, "DECAWM", both, setWraparound, wraparoundState},
            // Held keys repeat.
            {8, "DECARM", neither, nullptr, always<permanentlySet>},
            {9, "X10 mouse", both, setMouseMode<MouseMode::x10>, mouseModeState<MouseMode::x10>},
            {10, "show toolbar", neither, nullptr, always<permanentlyReset>},
            {12, "cursor blink", both, setFlag<&Terminal::cursorBlink_>, state<&Terminal::cursorBlink>},
            {13, "cursor blink option", neither, nullptr, always<permanentlyReset>},
            {14, "blink by XOR", neither, nullptr, always<permanentlyReset>},
            // There is no printer: no form feed after a print, no extent to print.
            {18, "DECPFF", neither, nullptr, always<permanentlyReset>},
            {19, "DECPEX", neither, nullptr, always<permanentlyReset>},
            {25, "DECTCEM", both, showCursor, cursorShownState},
            // The view always has its scroller.
            {30, "show scrollbar", neither, nullptr, always<permanentlySet>},
            {40, "allow 80/132", both, setFlag<&Terminal::allow80To132_>, state<&Terminal::allow80To132>},
            {41, "more(1) fix", resetOnly, nullptr, always<permanentlyReset>},
            {42, "DECNRCM", neither, nullptr, always<permanentlyReset>},
            {44, "margin bell", neither, nullptr, always<permanentlyReset>},
            {45, "reverse wraparound", both, setReverseWraparound, state<&Terminal::reverseWraparound>},
            {46, "logging", neither, nullptr, always<permanentlyReset>},
            {47, "alternate screen", both, switchScreen<47>, state<&Terminal::isAlternateBufferActive>},
            // Set is taken and does nothing; the request does not know it.
            {63, "no function", setOnly, nullptr, always<notRecognized>},
            {66, "DECNKM", both, setFlag<&Terminal::applicationKeypad_>, state<&Terminal::applicationKeypad>},
            {67, "DECBKM", neither, nullptr, always<permanentlyReset>},
            {69, "DECLRMM", both, setMarginMode, marginModeState},
            {80, "DECSDM", neither, nullptr, always<permanentlyReset>},
            // DECCOLM always clears the screen.
            {95, "DECNCSM", resetOnly, nullptr, always<permanentlyReset>},
            {1000, "VT200 mouse", both, setMouseMode<MouseMode::vt200>, mouseModeState<MouseMode::vt200>},
            {1001, "highlight mouse", neither, nullptr, always<permanentlyReset>},
            {1002, "button-event mouse", both, setMouseMode<MouseMode::buttonEventTracking>,
             mouseModeState<MouseMode::buttonEventTracking>},
            {1003, "any-event mouse", both, setMouseMode<MouseMode::anyEvent>,
             mouseModeState<MouseMode::anyEvent>},
            {1004, "focus events", both, setSendFocus, state<&Terminal::sendFocus>},
            {1005, "UTF-8 mouse", both, setMouseProtocol<Encoding::utf8>, mouseProtocolState<Encoding::utf8>},
            {1006, "SGR mouse", both, setMouseProtocol<Encoding::sgr>, mouseProtocolState<Encoding::sgr>},
            {1015, "urxvt mouse", both, setMouseProtocol<Encoding::urxvt>,
             mouseProtocolState<Encoding::urxvt>},
            {1016, "SGR pixel mouse", both, setMouseProtocol<Encoding::sgrPixel>,
             mouseProtocolState<Encoding::sgrPixel>},
            {1034, "eight-bit meta", both, nullptr, always<permanentlyReset>},
            {1047, "alternate screen, cleared", both, switchScreen<1047>,
             state<&Terminal::isAlternateBufferActive>},
            {1048, "save cursor", both, saveOrRestoreCursor, state<&Terminal::saveCursorMode>},
            {1049, "alternate screen, cursor saved", both, switchScreen<1049>,
             state<&Terminal::isAlternateBufferActive>},
            {2004, "bracketed paste", both, setFlag<&Terminal::bracketedPasteMode_>,
             state<&Terminal::bracketedPasteMode>},
            {2026, "synchronized output", both, setSynchronizedOutput,
             state<&Terminal::synchronizedOutputActive>},
        });
    }
};

namespace {

constexpr auto decPrivateModes = DecPrivateModeRows::rows();

static_assert(ascendsByNumber<&DecPrivateMode::number>(decPrivateModes));

} // namespace

std::span<const DecPrivateMode> decPrivateModeTable()
{
    return decPrivateModes;
}

const DecPrivateMode *findDecPrivateMode(int64_t number)
{
    return findByNumber<&DecPrivateMode::number>(decPrivateModes, number);
}

// MARK: SM, RM, DECSET, DECRST

void Terminal::cmdSetMode(ParameterSpan pars)
{
    for (int64_t mode : pars) {
        switch (mode) {
        case 2: // keyboard action: not supported
            break;
        case 4:
            writingModes_.insertMode = true;
            break;
        case 20:
            lineFeedMode_ = true;
            break;
        default:
            logInfo("Unhandled verbatim setMode with " + std::to_string(mode) + " and []");
            break;
        }
    }
}

void Terminal::cmdResetMode(ParameterSpan pars)
{
    for (int64_t mode : pars) {
        switch (mode) {
        case 4:
            writingModes_.insertMode = false;
            break;
        case 20:
            lineFeedMode_ = false;
            break;
        default:
            break;
        }
    }
}

void Terminal::cmdSetDecPrivateModes(ParameterSpan pars, bool on)
{
    for (int64_t mode : pars) {
        setDecPrivateMode(mode, on);
    }
}

void Terminal::setDecPrivateMode(int64_t mode, bool on)
{
    const DecPrivateMode *row = findDecPrivateMode(mode);
    if (row == nullptr || !row->takes(on)) {
        logInfo((on ? "Unhandled DEC Private Mode Set (DECSET) with "
                    : "Unhandled DEC Private Mode Reset (DECRST) with ") +
                std::to_string(mode));
        return;
    }
    if (row->change != nullptr) {
        row->change(*this, on);
    }
}

// Modes 47, 1047 and 1049. 1049 saves the cursor of the normal screen on the way out and restores it
// on the way back; only 47 keeps the alternate screen's contents for the next visit.
void Terminal::switchScreen(int64_t mode, bool alternate)
{
    if (alternate) {
        if (mode == 1049) {
            cmdSaveCursor();
        }
        activateAlternateScreen(std::nullopt);
    } else {
        activateNormalScreen(mode != 47);
        if (mode == 1049) {
            cmdRestoreCursor();
        }
    }
    markRowsDirty(0, rows_ - 1);
    makeCursorVisible();
    if (tdel_ != nullptr) {
        tdel_->terminalDidSwitchBuffer(*this);
    }
}

// DECCOLM: a new width, and the screen starts afresh as after a full reset.
void Terminal::switchColumns(int64_t newCols)
{
    // The reset makes the normal screen anew at the new width, so only the alternate screen, which
    // it keeps, is resized here: reflowing the normal screen's lines would be thrown away.
    if (newCols != cols_) {
        altBuffer_->resize(newCols, rows_);
        cols_ = newCols;
    }
    resetKeepingSize();
    markAllRowsDirty();
    if (tdel_ != nullptr) {
        tdel_->terminalDidResize(*this);
    }
}

// Every set re-arms the time-out; the delegate hears only of the start.
void Terminal::beginSynchronizedOutputMode()
{
    const bool wasActive = synchronizedOutputActive_;
    synchronizedOutputActive_ = true;
    beginSynchronizedOutput();
    if (!wasActive && tdel_ != nullptr) {
        tdel_->terminalSynchronizedOutput(*this, true);
    }
}

// MARK: DECRQM, DECSTR, DECSCL

void Terminal::replyModeState(ParameterSpan pars, bool decPrivate)
{
    const int64_t mode = pars.empty() ? 0 : pars[0];
    const int state = decPrivate ? decPrivateModeState(mode) : ansiModeState(mode);
    sendReply({csi(), decPrivate ? "?" : "", std::to_string(mode), ";", std::to_string(state), "$y"});
}

int Terminal::decPrivateModeState(int64_t mode) const
{
    const DecPrivateMode *row = findDecPrivateMode(mode);
    return row == nullptr ? notRecognized : row->report(*this);
}

int Terminal::ansiModeState(int64_t mode) const
{
    switch (mode) {
    case 2: // the keyboard is never locked
    case 3: // controls are never shown
        return permanentlyReset;
    case 4:
        return stateOf(writingModes_.insertMode);
    case 6:
    case 8:
    case 9:
        return notRecognized;
    case 12: // there is no local echo
        return permanentlySet;
    case 20:
        return stateOf(lineFeedMode_);
    default:
        return mode >= 1 && mode <= 19 ? permanentlyReset : notRecognized;
    }
}

void Terminal::cmdSoftReset()
{
    cursorHidden_ = false;
    originMode_ = false;
    saveCursorMode_ = false;
    writingModes_.insertMode = false;
    writingModes_.wraparound = true;
    reverseWraparound_ = false;
    applicationKeypad_ = false;
    applicationCursor_ = false;

    buffer_->setScrollTop(0);
    buffer_->setScrollBottom(rows_ - 1);
    buffer_->softReset();

    curAttr_ = Attribute();
    // Every set goes back to ASCII, not only the one in use: the shift to G0 below reloads G0's
    // designation, and a later shift must not bring back a program's line drawing either.
    gCharsets_ = {};
    setGLevel(0);

    conformance_ = TerminalConformance::vt500;
    hyperLinkTracking_.reset();
    lineFeedMode_ = options_.convertEol;
    resetPaletteToDefaults();
    if (tdel_ != nullptr) {
        tdel_->terminalRevealedCursor(*this);
    }
}

void Terminal::cmdSetConformanceLevel(ParameterSpan pars)
{
    if (pars.empty()) {
        return;
    }
    switch (pars[0]) {
    case 61:
        conformance_ = TerminalConformance::vt100;
        cc_.send8bit = false;
        return;
    case 62:
        conformance_ = TerminalConformance::vt200;
        break;
    case 63:
        conformance_ = TerminalConformance::vt300;
        break;
    case 64:
        conformance_ = TerminalConformance::vt400;
        break;
    default:
        conformance_ = TerminalConformance::vt500;
        break;
    }
    if (pars.size() > 1) {
        cc_.send8bit = pars[1] == 0 || pars[1] == 2;
    }
}

// MARK: DECSCUSR

void Terminal::cmdSelectCursorStyle(ParameterSpan pars)
{
    static constexpr std::array styles = {
        CursorStyle::blinkBlock,     CursorStyle::blinkBlock,      CursorStyle::steadyBlock,
        CursorStyle::blinkUnderline, CursorStyle::steadyUnderline, CursorStyle::blinkBar,
        CursorStyle::steadyBar,
    };
    const int64_t p0 = pars.empty() ? 0 : std::max<int64_t>(pars[0], 0);
    if (p0 < static_cast<int64_t>(styles.size())) {
        applyCursorStyle(styles[static_cast<size_t>(p0)]);
    }
}

void Terminal::applyCursorStyle(CursorStyle style)
{
    if (style != options_.cursorStyle && tdel_ != nullptr) {
        tdel_->terminalCursorStyleDidChange(*this, style);
    }
    options_.cursorStyle = style;
}

} // namespace kestrix
