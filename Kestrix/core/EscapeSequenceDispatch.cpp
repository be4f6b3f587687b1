// The parser's dispatchers: which terminal operation each complete control function reaches.

#include "Kestrix/core/ControlFunctionRoutes.h"
#include "Kestrix/core/EscapeSequenceParser.h"
#include "Kestrix/core/NumberedRows.h"
#include "Kestrix/core/Terminal.h"
#include "Kestrix/core/TerminalDelegate.h"
#include "Kestrix/core/TerminalInternals.h"
#include "Kestrix/model/CharSets.h"
#include "Kestrix/model/Utf8.h"

#include <algorithm>
#include <array>
#include <cassert>
#include <string>
#include <type_traits>

namespace kestrix {

void ignoreCsi(Terminal &, ParameterSpan, ByteSpan) {}

namespace {

// Bytes of a title as text: empty when they are not valid UTF-8. Only what the title limit can keep
// is copied (one byte more, so the cut still finds its character boundary): a string of many
// megabytes is checked in place.
std::string titleText(ByteSpan data)
{
    const std::string_view text(reinterpret_cast<const char *>(data.data()), data.size());
    if (!utf8::isValid(text)) {
        return {};
    }
    return std::string(text.substr(0, Terminal::maximumTitleLength + 1));
}

} // namespace

// Terminal's handlers are private: the route tables, the row actions that call them and the C1
// controls are built inside this friend of Terminal.
struct ControlFunctionDispatch {
    // Calls a handler with what it takes of the sequence: the parameters and the intermediates, the
    // parameters, or nothing.
    template <auto handler> static void run(Terminal &t, ParameterSpan pars, ByteSpan collect)
    {
        if constexpr (std::is_invocable_v<decltype(handler), Terminal &, ParameterSpan, ByteSpan>) {
            (t.*handler)(pars, collect);
        } else if constexpr (std::is_invocable_v<decltype(handler), Terminal &, ParameterSpan>) {
            (t.*handler)(pars);
        } else {
            (t.*handler)();
        }
    }

    // CSI > Ps T and CSI > Ps t switch the title modes 0 to 3 off and on.
    template <bool on> static void setTitleModes(Terminal &t, ParameterSpan pars, ByteSpan)
    {
        t.cmdSetTitleModes(pars, on);
    }

    static void setShiftCapture(Terminal &t, ParameterSpan pars, ByteSpan) { t.cmdSetShiftCapture(pars); }

    template <bool on> static void setDecPrivateModes(Terminal &t, ParameterSpan pars, ByteSpan)
    {
        t.cmdSetDecPrivateModes(pars, on);
    }

    template <bool decPrivate> static void requestMode(Terminal &t, ParameterSpan pars, ByteSpan)
    {
        t.replyModeState(pars, decPrivate);
    }

    // CSI s is DECSLRM while the left/right margin mode is on and SCOSC otherwise: the same shape,
    // told apart by state, not by the sequence.
    static void setMarginsOrSaveCursor(Terminal &t, ParameterSpan pars, ByteSpan)
    {
        if (t.writingModes().marginMode) {
            t.cmdSetLeftRightMargins(pars);
        } else {
            t.cmdSaveCursor();
        }
    }

    // The shapes below are unsupported functions of a routed final; they only leave a log line.

    static void logOtherDeviceAttributes(Terminal &t, ParameterSpan pars, ByteSpan collect)
    {
        t.declinesDeviceAttributesRequest(pars, collect);
    }

    static void logOtherSetMode(Terminal &t, ParameterSpan pars, ByteSpan collect)
    {
        for (int64_t mode : pars) {
            t.logInfo("Unhandled setMode (SM) with " + std::to_string(mode) + " and " +
                      Terminal::describeBytes(collect));
        }
    }

    static void logOtherCsiP(Terminal &t, ParameterSpan pars, ByteSpan collect)
    {
        std::string message = "Unhandled CSI ";
        for (uint8_t byte : collect) {
            message += std::to_string(byte);
        }
        t.logInfo(message + " with pars=" + Terminal::describeParameters(pars));
    }

    static void logOtherCsiT(Terminal &t, ParameterSpan, ByteSpan collect)
    {
        t.logInfo("Unhandled csiT " + Terminal::describeBytes(collect));
    }

    static void logOtherCsiX(Terminal &t, ParameterSpan pars, ByteSpan collect)
    {
        t.logInfo("Not implemented CSI x with collect: collect=" + Terminal::describeBytes(collect) +
                  " and pars=" + Terminal::describeParameters(pars));
    }

    static void logOtherCsiOpenBrace(Terminal &t, ParameterSpan pars, ByteSpan)
    {
        t.logInfo("CSI # { not implemented - XTPUSHSGR with " + Terminal::describeParameters(pars));
    }

    static void logOtherCsiCloseBrace(Terminal &t, ParameterSpan pars, ByteSpan)
    {
        t.logInfo("CSI # } not implemented- XTPOPSGR with " + Terminal::describeParameters(pars));
    }

    // MARK: CSI routes

    // One row per function, by final byte. A final whose rows do not name a shape drops it (ignoreCsi);
    // a final without rows goes to the CSI fallback. A shape is never taken for another function of
    // its final: CSI 2 SP @ is SL, not ICH, and an unknown leader or intermediate is dropped.
    static constexpr auto csiRoutes()
    {
        return std::to_array<CsiRoute>({
            {noLeader, "", '@', "ICH", run<&Terminal::cmdInsertChars>},
            {noLeader, " ", '@', "SL", run<&Terminal::cmdScrollLeft>},
            {noLeader, "", 'A', "CUU", run<&Terminal::cmdCursorUp>},
            {noLeader, " ", 'A', "SR", run<&Terminal::cmdScrollRight>},
            {noLeader, "", 'B', "CUD", run<&Terminal::cmdCursorDown>},
            {noLeader, "", 'C', "CUF", run<&Terminal::cmdCursorForward>},
            {noLeader, "", 'D', "CUB", run<&Terminal::cmdCursorBackward>},
            {noLeader, "", 'E', "CNL", run<&Terminal::cmdCursorNextLine>},
            {noLeader, "", 'F', "CPL", run<&Terminal::cmdCursorPrecedingLine>},
            {noLeader, "", 'G', "CHA", run<&Terminal::cmdCursorCharAbsolute>},
            {noLeader, "", 'H', "CUP", run<&Terminal::cmdCursorPosition>},
            {noLeader, "", 'I', "CHT", run<&Terminal::cmdCursorForwardTab>},
            {noLeader, "", 'J', "ED", run<&Terminal::cmdEraseInDisplay>},
            {'?', "", 'J', "DECSED (no cell is protected: ED)", run<&Terminal::cmdEraseInDisplay>},
            {noLeader, "", 'K', "EL", run<&Terminal::cmdEraseInLine>},
            {'?', "", 'K', "DECSEL (no cell is protected: EL)", run<&Terminal::cmdEraseInLine>},
            {noLeader, "", 'L', "IL", run<&Terminal::cmdInsertLines>},
            {noLeader, "", 'M', "DL", run<&Terminal::cmdDeleteLines>},
            {noLeader, "", 'P', "DCH", run<&Terminal::cmdDeleteChars>},
            {noLeader, "", 'S', "SU", run<&Terminal::cmdScrollUp>},
            {noLeader, "", 'T', "SD", run<&Terminal::cmdScrollDown>},
            {'>', "", 'T', "XTRMTITLE", setTitleModes<false>},
            {noLeader, "", 'X', "ECH", run<&Terminal::cmdEraseChars>},
            {noLeader, "", 'Z', "CBT", run<&Terminal::cmdCursorBackwardTab>},
            {noLeader, "", '`', "HPA", run<&Terminal::cmdCharPosAbsolute>},
            {noLeader, "", 'a', "HPR", run<&Terminal::cmdHPositionRelative>},
            {noLeader, "", 'b', "REP", run<&Terminal::cmdRepeatPrecedingCharacter>},
            {noLeader, "", 'c', "DA1", run<&Terminal::cmdPrimaryDeviceAttributes>},
            {'>', "", 'c', "DA2", run<&Terminal::cmdSecondaryDeviceAttributes>},
            {anyShape, "", 'c', "other DA requests: logged", logOtherDeviceAttributes},
            {noLeader, "", 'd', "VPA", run<&Terminal::cmdLinePosAbsolute>},
            {noLeader, "", 'e', "VPR", run<&Terminal::cmdVPositionRelative>},
            {noLeader, "", 'f', "HVP", run<&Terminal::cmdHVPosition>},
            {noLeader, "", 'g', "TBC", run<&Terminal::cmdTabClear>},
            {noLeader, "", 'h', "SM", run<&Terminal::cmdSetMode>},
            {'?', "", 'h', "DECSET", setDecPrivateModes<true>},
            {anyShape, "", 'h', "other set-mode shapes: logged", logOtherSetMode},
            {noLeader, "", 'l', "RM", run<&Terminal::cmdResetMode>},
            {'?', "", 'l', "DECRST", setDecPrivateModes<false>},
            {noLeader, "", 'm', "SGR", run<&Terminal::cmdSGR>},
            {noLeader, "", 'n', "DSR", run<&Terminal::cmdDeviceStatusReport>},
            {'?', "", 'n', "DSR (DEC)", run<&Terminal::cmdDecDeviceStatusReport>},
            {noLeader, "!", 'p', "DECSTR", run<&Terminal::cmdSoftReset>},
            {noLeader, "\"", 'p', "DECSCL", run<&Terminal::cmdSetConformanceLevel>},
            {noLeader, "$", 'p', "DECRQM (ANSI)", requestMode<false>},
            {'?', "$", 'p', "DECRQM (DEC)", requestMode<true>},
            {anyShape, "", 'p', "other CSI p: logged", logOtherCsiP},
            {noLeader, " ", 'q', "DECSCUSR", run<&Terminal::cmdSelectCursorStyle>},
            {noLeader, "", 'r', "DECSTBM", run<&Terminal::cmdSetTopBottomMargins>},
            {noLeader, "", 's', "DECSLRM or SCOSC", setMarginsOrSaveCursor},
            {'>', "", 's', "XTSHIFTESCAPE", setShiftCapture},
            {noLeader, "", 't', "XTWINOPS", run<&Terminal::cmdWindowManipulation>},
            {'>', "", 't', "XTSMTITLE", setTitleModes<true>},
            {anyShape, "", 't', "other CSI t: logged", logOtherCsiT},
            {noLeader, "", 'u', "SCORC", run<&Terminal::cmdRestoreCursor>},
            {'>', "", 'u', "push keyboard flags", run<&Terminal::cmdPushKeyboardFlags>},
            {'<', "", 'u', "pop keyboard flags", run<&Terminal::cmdPopKeyboardFlags>},
            {'=', "", 'u', "set keyboard flags", run<&Terminal::cmdSetKeyboardFlags>},
            {'?', "", 'u', "query keyboard flags", run<&Terminal::cmdReportKeyboardFlags>},
            {noLeader, "$", 'v', "DECCRA", run<&Terminal::cmdCopyRectangle>},
            {noLeader, "$", 'x', "DECFRA", run<&Terminal::cmdFillRectangle>},
            {anyShape, "", 'x', "other CSI x: logged", logOtherCsiX},
            {noLeader, "*", 'y', "DECRQCRA", run<&Terminal::cmdDECRQCRA>},
            {noLeader, "$", 'z', "DECERA", run<&Terminal::cmdEraseRectangle>},
            {noLeader, "'", 'z', "DECELR", run<&Terminal::cmdEnableLocatorReporting>},
            {noLeader, "$", '{', "DECSERA", run<&Terminal::cmdSelectiveEraseRectangle>},
            {anyShape, "", '{', "other CSI {: logged", logOtherCsiOpenBrace},
            {noLeader, "'", '}', "DECIC", run<&Terminal::cmdInsertColumns>},
            {anyShape, "", '}', "other CSI }: logged", logOtherCsiCloseBrace},
            {noLeader, "'", '~', "DECDC", run<&Terminal::cmdDeleteColumns>},
        });
    }

    // MARK: ESC routes

    template <auto handler> static void runEsc(Terminal &t, uint8_t) { (t.*handler)(); }

    template <bool on> static void setApplicationKeypad(Terminal &t, uint8_t)
    {
        t.cmdSetApplicationKeypad(on);
    }

    template <bool send8bit> static void setReplyControls(Terminal &t, uint8_t)
    {
        t.cmdSetReplyControls(send8bit);
    }

    template <uint8_t level> static void setGLevel(Terminal &t, uint8_t) { t.setGLevel(level); }

    // LS1R, LS2R and LS3R shift a set into the upper half (GR), which UTF-8 text never prints from:
    // what ASCII prints as stays.
    static void shiftIntoUpperHalf(Terminal &, uint8_t) {}

    template <BufferLine::RenderLineMode mode> static void setLineRenderMode(Terminal &t, uint8_t)
    {
        t.setLineRenderMode(mode);
    }

    static void selectDefaultCharset(Terminal &t, uint8_t)
    {
        t.setGLevel(0);
        t.designateCharset(0, std::nullopt);
    }

    template <char slot> static void designateCharset(Terminal &t, uint8_t finalByte)
    {
        t.selectCharset(static_cast<uint8_t>(slot), finalByte);
    }

    // One row per function; ESC with more than one intermediate means nothing here.
    static constexpr auto escRoutes()
    {
        return std::to_array<EscRoute>({
            {0, '6', "DECBI", runEsc<&Terminal::cmdBackIndex>},
            {0, '7', "DECSC", runEsc<&Terminal::cmdSaveCursor>},
            {0, '8', "DECRC", runEsc<&Terminal::cmdRestoreCursor>},
            {0, '9', "DECFI", runEsc<&Terminal::cmdForwardIndex>},
            {0, '=', "DECKPAM", setApplicationKeypad<true>},
            {0, '>', "DECKPNM", setApplicationKeypad<false>},
            {0, 'D', "IND", runEsc<&Terminal::cmdIndex>},
            {0, 'E', "NEL", runEsc<&Terminal::cmdNextLine>},
            {0, 'H', "HTS", runEsc<&Terminal::cmdSetTabStop>},
            {0, 'M', "RI", runEsc<&Terminal::reverseIndex>},
            {0, '\\', "ST", [](Terminal &, uint8_t) {}},
            {0, 'c', "RIS", runEsc<&Terminal::cmdFullReset>},
            {0, 'n', "LS2", setGLevel<2>},
            {0, 'o', "LS3", setGLevel<3>},
            {0, '|', "LS3R", shiftIntoUpperHalf},
            {0, '}', "LS2R", shiftIntoUpperHalf},
            {0, '~', "LS1R", shiftIntoUpperHalf},
            {' ', 'F', "S7C1T", setReplyControls<false>},
            {' ', 'G', "S8C1T", setReplyControls<true>},
            {'#', '3', "DECDHL (top half)", setLineRenderMode<BufferLine::RenderLineMode::doubledTop>},
            {'#', '4', "DECDHL (bottom half)", setLineRenderMode<BufferLine::RenderLineMode::doubledDown>},
            {'#', '5', "DECSWL", setLineRenderMode<BufferLine::RenderLineMode::single>},
            {'#', '6', "DECDWL", setLineRenderMode<BufferLine::RenderLineMode::doubleWidth>},
            {'#', '8', "DECALN", runEsc<&Terminal::cmdScreenAlignmentTest>},
            {'%', '@', "select default character set", selectDefaultCharset},
            {'%', 'G', "select UTF-8 character set", selectDefaultCharset},
            {'(', anyCharset, "SCS G0", designateCharset<'('>},
            {')', anyCharset, "SCS G1", designateCharset<')'>},
            {'*', anyCharset, "SCS G2", designateCharset<'*'>},
            {'+', anyCharset, "SCS G3", designateCharset<'+'>},
            {'-', anyCharset, "SCS G1 (96)", designateCharset<'-'>},
            {'.', anyCharset, "SCS G2 (96)", designateCharset<'.'>},
            {'/', anyCharset, "SCS G3 (96)", designateCharset<'/'>},
        });
    }

    // MARK: OSC routes

    template <auto handler> static bool runOsc(Terminal &t, ByteSpan data)
    {
        (t.*handler)(data);
        return true;
    }

    static bool setTitle(Terminal &t, ByteSpan data)
    {
        t.updateTitle(titleText(data));
        return true;
    }

    static bool setIconTitle(Terminal &t, ByteSpan data)
    {
        t.updateIconTitle(titleText(data));
        return true;
    }

    // The text of OSC 9 is a progress report here; any other is the fallback's.
    static bool reportProgress(Terminal &t, ByteSpan data)
    {
        const std::optional<ProgressReport> report = Terminal::parseProgressReport(data);
        if (!report) {
            return false;
        }
        if (TerminalDelegate *delegate = t.delegate()) {
            delegate->terminalProgressDidChange(t, *report);
        }
        return true;
    }

    template <int64_t which> static bool setDynamicColor(Terminal &t, ByteSpan data)
    {
        t.oscDynamicColor(data, which);
        return true;
    }

    // Through the property, so the reset is stored and the host hears of it once.
    static bool resetCursorColor(Terminal &t, ByteSpan)
    {
        t.setCursorColor(std::nullopt);
        return true;
    }

    // An inline image moves the cursor past itself.
    static bool runExtendedCommand(Terminal &t, ByteSpan data)
    {
        t.forgetLastPrintedCell();
        t.oscExtendedCommand(data);
        return true;
    }

    // One row per number; a host of the engine may add its own numbers (registerOscHandler), which
    // come before these.
    static constexpr auto oscRoutes()
    {
        return std::to_array<OscRoute>({
            {0, "icon name and window title", setTitle},
            {1, "icon name", setIconTitle},
            {2, "window title", setTitle},
            {4, "palette colours", runOsc<&Terminal::oscChangeOrQueryColorIndex>},
            {6, "current document", runOsc<&Terminal::oscCurrentDocument>},
            {7, "current directory", runOsc<&Terminal::oscCurrentDirectory>},
            {8, "hyperlink", runOsc<&Terminal::oscHyperlink>},
            {9, "progress report", reportProgress},
            {10, "foreground colour", setDynamicColor<0>},
            {11, "background colour", setDynamicColor<1>},
            {12, "cursor colour", setDynamicColor<2>},
            {52, "clipboard", runOsc<&Terminal::oscClipboard>},
            {104, "reset palette colours", runOsc<&Terminal::oscResetColors>},
            {112, "reset cursor colour", resetCursorColor},
            {777, "desktop notification", runOsc<&Terminal::oscDesktopNotification>},
            {1337, "inline image and extended commands", runExtendedCommand},
        });
    }

    // The executed C1 controls. Kept apart from the C0 ones, so line feeds, returns and tabs are
    // reached through one dense jump table.
    static void executeC1(Terminal &t, uint8_t code)
    {
        switch (code) {
        case 0x84:
            t.forgetLastPrintedCell();
            t.cmdIndex();
            break;
        case 0x85:
            t.forgetLastPrintedCell();
            t.cmdNextLine();
            break;
        case 0x88:
            t.cmdSetTabStop();
            break;
        default:
            break;
        }
    }
};

namespace {

constexpr auto csiRoutes = ControlFunctionDispatch::csiRoutes();

// A shape as one number: its bytes (never 0) packed from the low end, 0 for none. Real shapes
// have at most a leader and two intermediates; a longer one matches no row.
constexpr uint32_t unmatchedShape = UINT32_MAX;

constexpr uint32_t shapeKey(ByteSpan collect)
{
    if (collect.size() > 4) {
        return unmatchedShape;
    }
    uint32_t key = 0;
    for (size_t i = 0; i < collect.size(); ++i) {
        key |= uint32_t{collect[i]} << (8 * i);
    }
    return key;
}

constexpr uint32_t shapeKey(const CsiRoute &route)
{
    uint32_t key = 0;
    int shift = 0;
    if (route.leader != noLeader) {
        key = static_cast<uint8_t>(route.leader);
        shift = 8;
    }
    for (char byte : route.intermediates) {
        key |= uint32_t{static_cast<uint8_t>(byte)} << shift;
        shift += 8;
    }
    return key;
}

// What a reader checking the table would check: finals and bytes in their ranges, shapes short
// enough to pack, no shape on two rows, at most one anyShape row per final.
consteval bool csiRoutesAreWellFormed()
{
    for (size_t i = 0; i < csiRoutes.size(); ++i) {
        const CsiRoute &route = csiRoutes[i];
        if (route.finalByte < 0x40 || route.finalByte > 0x7E || route.intermediates.size() > 3) {
            return false;
        }
        const bool leaderValid = route.leader == noLeader || route.leader == anyShape ||
                                 (route.leader >= 0x3C && route.leader <= 0x3F);
        if (!leaderValid || (route.leader == anyShape && !route.intermediates.empty())) {
            return false;
        }
        for (char byte : route.intermediates) {
            if (byte < 0x20 || byte > 0x2F) {
                return false;
            }
        }
        for (size_t j = 0; j < i; ++j) {
            const CsiRoute &earlier = csiRoutes[j];
            const bool sameShape = earlier.leader == anyShape
                                       ? route.leader == anyShape
                                       : route.leader != anyShape && shapeKey(earlier) == shapeKey(route);
            if (earlier.finalByte == route.finalByte && sameShape) {
                return false;
            }
        }
    }
    return true;
}
static_assert(csiRoutesAreWellFormed());

// The per-final index of the table, built at compile time. A plain CSI (no leader or
// intermediates, the common case) costs one load, as a table by final byte would; any other shape
// walks the few rows its final has.
struct ShapedCsiRoute {
    uint32_t key;
    CsiAction action;
};

struct CsiFinalRoutes {
    // The rows of this final with a leader or intermediates: shapedCsiRoutes[first, first + count).
    uint8_t first = 0;
    uint8_t count = 0;
    // What a shape that no row names runs: the anyShape row, or ignoreCsi; nullptr without rows.
    CsiAction other = nullptr;
};

constexpr size_t finalCount = 128;

constexpr bool isShaped(const CsiRoute &route)
{
    return route.leader != anyShape && shapeKey(route) != 0;
}

constexpr size_t shapedCsiRouteCount =
    static_cast<size_t>(std::count_if(csiRoutes.begin(), csiRoutes.end(), isShaped));
static_assert(shapedCsiRouteCount <= UINT8_MAX, "CsiFinalRoutes indexes the shaped rows with a byte");

constexpr auto shapedCsiRoutes = [] {
    std::array<ShapedCsiRoute, shapedCsiRouteCount> shaped{};
    size_t next = 0;
    for (size_t finalByte = 0; finalByte < finalCount; ++finalByte) {
        for (const CsiRoute &route : csiRoutes) {
            if (static_cast<size_t>(route.finalByte) == finalByte && isShaped(route)) {
                shaped[next++] = {shapeKey(route), route.action};
            }
        }
    }
    return shaped;
}();

constexpr auto csiFinalRoutes = [] {
    std::array<CsiFinalRoutes, finalCount> finals{};
    size_t next = 0;
    for (size_t finalByte = 0; finalByte < finalCount; ++finalByte) {
        CsiFinalRoutes &entry = finals[finalByte];
        entry.first = static_cast<uint8_t>(next);
        // Kept apart from the action: an inline function's address cannot be compared with nullptr
        // at compile time.
        bool hasOther = false;
        for (const CsiRoute &route : csiRoutes) {
            if (static_cast<size_t>(route.finalByte) != finalByte) {
                continue;
            }
            if (route.leader == anyShape) {
                entry.other = route.action;
                hasOther = true;
            } else if (isShaped(route)) {
                ++entry.count;
                ++next;
            } else if (!hasOther) {
                entry.other = ignoreCsi;
                hasOther = true;
            }
        }
        if (entry.count > 0 && !hasOther) {
            entry.other = ignoreCsi;
        }
    }
    return finals;
}();

// The action of a plain CSI by final: the row without leader or intermediates, else the anyShape
// row, else ignoreCsi for a routed final; nullptr for the fallback.
constexpr auto plainCsiActions = [] {
    std::array<CsiAction, finalCount> actions{};
    for (size_t finalByte = 0; finalByte < finalCount; ++finalByte) {
        actions[finalByte] = csiFinalRoutes[finalByte].other;
        for (const CsiRoute &route : csiRoutes) {
            if (static_cast<size_t>(route.finalByte) == finalByte && route.leader != anyShape &&
                !isShaped(route)) {
                actions[finalByte] = route.action;
            }
        }
    }
    return actions;
}();

[[gnu::always_inline]] inline CsiAction routeCsi(ByteSpan collect, uint8_t finalByte)
{
    if (finalByte >= finalCount) {
        return nullptr;
    }
    if (collect.empty()) [[likely]] {
        return plainCsiActions[finalByte];
    }
    const CsiFinalRoutes &routes = csiFinalRoutes[finalByte];
    const uint32_t key = shapeKey(collect);
    for (size_t i = routes.first; i < size_t{routes.first} + routes.count; ++i) {
        if (shapedCsiRoutes[i].key == key) {
            return shapedCsiRoutes[i].action;
        }
    }
    return routes.other;
}

// MARK: ESC routes

constexpr auto escRoutes = ControlFunctionDispatch::escRoutes();

constexpr auto plainEscActions = [] {
    std::array<EscAction, finalCount> actions{};
    for (const EscRoute &route : escRoutes) {
        if (route.intermediate == 0) {
            actions[static_cast<size_t>(route.finalByte)] = route.action;
        }
    }
    return actions;
}();

// A plain ESC costs one load; one with an intermediate walks the table.
EscAction routeEsc(ByteSpan collect, uint8_t finalByte)
{
    if (collect.empty()) {
        return finalByte < finalCount ? plainEscActions[finalByte] : nullptr;
    }
    const EscRoute *route = findEscRoute(collect, finalByte);
    return route != nullptr ? route->action : nullptr;
}

// MARK: OSC routes

constexpr auto oscRoutes = ControlFunctionDispatch::oscRoutes();

static_assert(ascendsByNumber<&OscRoute::code>(oscRoutes));

} // namespace

void EscapeSequenceParser::dispatchExecute(uint8_t code)
{
    if (terminal == nullptr) {
        return;
    }
    Terminal &t = *terminal;
    if (code >= 0x80) {
        ControlFunctionDispatch::executeC1(t, code);
        return;
    }
    switch (code) {
    case 0x07:
        t.bell();
        break;
    case 0x08:
        t.cmdBackspace();
        break;
    case 0x09:
        t.forgetLastPrintedCell();
        t.cmdHorizontalTab();
        break;
    case 0x0A:
    case 0x0B:
    case 0x0C:
        t.forgetLastPrintedCell();
        t.cmdLineFeed();
        break;
    case 0x0D:
        t.forgetLastPrintedCell();
        t.cmdCarriageReturn();
        break;
    case 0x0E:
        t.setGLevel(1);
        break;
    case 0x0F:
        t.setGLevel(0);
        break;
    default:
        break;
    }
}

void EscapeSequenceParser::dispatchReturnAndLineFeed()
{
    if (terminal == nullptr) {
        return;
    }
    terminal->forgetLastPrintedCell();
    terminal->cmdCarriageReturn();
    terminal->cmdLineFeed();
}

// The common sequence, without intermediates and routed, with margins off or one that leaves the
// record of the cell printed last alone, goes to its action with no call on the way, which would
// cost its registers' saving; any other takes dispatchCsiInFull.
void EscapeSequenceParser::dispatchCsi(uint8_t finalByte)
{
    const CsiAction action =
        collect_.empty() && finalByte < finalCount ? plainCsiActions[finalByte] : nullptr;
    if (action == nullptr || terminal == nullptr) [[unlikely]] {
        dispatchCsiInFull(finalByte);
        return;
    }
    assert(action == routeCsi(collect_, finalByte));
    const bool keepsLastCell = finalByte == 'm' || finalByte == 'b';
    if (!keepsLastCell && !terminal->forgetLastPrintedCellWithoutMargins()) [[unlikely]] {
        dispatchCsiInFull(finalByte);
        return;
    }
    action(*terminal, parameters(), collect_);
}

void EscapeSequenceParser::dispatchCsiInFull(uint8_t finalByte)
{
    const CsiAction action = routeCsi(collect_, finalByte);
    if (terminal == nullptr || action == nullptr) {
        if (csiHandlerFallback) {
            csiHandlerFallback(parameters(), collect_, finalByte);
        }
        return;
    }
    // SGR changes only what is printed next; every other function may move the cursor or change
    // the screen. REP prints, and a cursor that printing left waiting to wrap at the right margin
    // stays so for it.
    if (finalByte != 'm' && finalByte != 'b') {
        terminal->forgetLastPrintedCell();
    }
    action(*terminal, parameters(), collect_);
}

void EscapeSequenceParser::dispatchEsc(uint8_t finalByte)
{
    bool handled = false;
    if (terminal != nullptr) {
        if (collect_.empty()) {
            const EscAction action = routeEsc(collect_, finalByte);
            if (action != nullptr) {
                // ESC \ only ends a string.
                if (finalByte != '\\') {
                    terminal->forgetLastPrintedCell();
                }
                action(*terminal, finalByte);
                handled = true;
            }
        } else if (collect_.size() == 1) {
            terminal->forgetLastPrintedCell();
            if (const EscAction action = routeEsc(collect_, finalByte)) {
                action(*terminal, finalByte);
                handled = true;
            }
        }
    }
    if (!handled && escHandlerFallback) {
        escHandlerFallback(collect_, finalByte);
    }
}

void EscapeSequenceParser::dispatchOsc(int64_t code, ByteSpan data)
{
    if (const auto registered = oscHandlers.find(code); registered != oscHandlers.end()) {
        if (registered->second) {
            registered->second(data);
        }
        return;
    }
    if (terminal == nullptr) {
        if (oscHandlerFallback) {
            oscHandlerFallback(code, data);
        }
        return;
    }
    const OscRoute *route = findOscRoute(code);
    if ((route == nullptr || !route->action(*terminal, data)) && oscHandlerFallback) {
        oscHandlerFallback(code, data);
    }
}

// MARK: The tables for their readers

std::span<const CsiRoute> csiRouteTable()
{
    return csiRoutes;
}

const CsiRoute *findCsiRoute(ByteSpan collect, uint8_t finalByte)
{
    const CsiRoute *other = nullptr;
    for (const CsiRoute &route : csiRoutes) {
        if (static_cast<uint8_t>(route.finalByte) != finalByte) {
            continue;
        }
        if (route.leader == anyShape) {
            other = &route;
            continue;
        }
        const bool hasLeader = route.leader != noLeader;
        const bool matches = collect.size() == route.intermediates.size() + (hasLeader ? 1 : 0) &&
                             (!hasLeader || collect[0] == static_cast<uint8_t>(route.leader)) &&
                             std::equal(route.intermediates.begin(), route.intermediates.end(),
                                        collect.begin() + (hasLeader ? 1 : 0),
                                        [](char a, uint8_t b) { return static_cast<uint8_t>(a) == b; });
        if (matches) {
            return &route;
        }
    }
    return other;
}

CsiAction csiActionFor(ByteSpan collect, uint8_t finalByte)
{
    return routeCsi(collect, finalByte);
}

std::span<const EscRoute> escRouteTable()
{
    return escRoutes;
}

const EscRoute *findEscRoute(ByteSpan collect, uint8_t finalByte)
{
    if (collect.size() > 1) {
        return nullptr;
    }
    const char intermediate = collect.empty() ? 0 : static_cast<char>(collect[0]);
    for (const EscRoute &route : escRoutes) {
        if (route.intermediate != intermediate) {
            continue;
        }
        const bool finalMatches = route.finalByte == anyCharset
                                      ? CharSets::mapLookup(finalByte) != nullptr
                                      : static_cast<uint8_t>(route.finalByte) == finalByte;
        if (finalMatches) {
            return &route;
        }
    }
    return nullptr;
}

EscAction escActionFor(ByteSpan collect, uint8_t finalByte)
{
    return routeEsc(collect, finalByte);
}

std::span<const OscRoute> oscRouteTable()
{
    return oscRoutes;
}

const OscRoute *findOscRoute(int64_t code)
{
    return findByNumber<&OscRoute::code>(oscRoutes, code);
}

} // namespace kestrix
