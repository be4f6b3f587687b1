#include "Kestrix/core/EscapeSequenceParser.h"
#include "Kestrix/core/Terminal.h"
#include "TerminalTestSupport.h"

#include <algorithm>
#include <array>
#include <cstdio>
#include <gtest/gtest.h>
#include <optional>
#include <string>
#include <vector>

using namespace kestrix;

namespace {

ByteSpan bytesOf(std::string_view text)
{
    return {reinterpret_cast<const uint8_t *>(text.data()), text.size()};
}

std::string textOf(ByteSpan bytes)
{
    return {bytes.begin(), bytes.end()};
}

std::string listOf(ParameterSpan pars)
{
    std::string text;
    for (int64_t p : pars) {
        if (!text.empty()) {
            text += ',';
        }
        text += std::to_string(p);
    }
    return text;
}

// Appends an event, joining consecutive print runs (and DCS puts) so a split stream compares equal
// to a whole one.
void record(std::vector<std::string> &events, const std::string &event)
{
    for (const char *joinable : {"print:", "put:"}) {
        const std::string prefix = joinable;
        if (event.starts_with(prefix) && !events.empty() && events.back().starts_with(prefix)) {
            events.back() += event.substr(prefix.size());
            return;
        }
    }
    events.push_back(event);
}

// A parser without a terminal: every dispatch reaches a fallback closure, which records it.
struct DetachedParser {
    EscapeSequenceParser parser{nullptr};
    std::vector<std::string> events;

    DetachedParser()
    {
        parser.printHandler = [this](ByteSpan b) { record(events, "print:" + textOf(b)); };
        parser.csiHandlerFallback = [this](ParameterSpan p, ByteSpan c, uint8_t f) {
            record(events, "csi:" + textOf(c) + std::string(1, char(f)) + ":" + listOf(p) + ":" +
                               textOf(parser.parameterSeparators()));
        };
        parser.escHandlerFallback = [this](ByteSpan c, uint8_t f) {
            record(events, "esc:" + textOf(c) + std::string(1, char(f)));
        };
        parser.oscHandlerFallback = [this](int64_t code, ByteSpan d) {
            record(events, "osc:" + std::to_string(code) + ":" + textOf(d));
        };
        parser.apcHandlerFallback = [this](uint8_t cmd, ByteSpan d) {
            record(events, "apc:" + std::string(1, char(cmd)) + ":" + textOf(d));
        };
        parser.errorHandler = [this](ParsingState s) {
            record(events, "error:" + std::to_string(s.code));
            return s;
        };
    }

    std::vector<std::string> feed(std::string_view text)
    {
        parser.parse(bytesOf(text));
        return events;
    }
};

struct RecordingDcsHandler : DcsHandler {
    RecordingDcsHandler(std::vector<std::string> &events, std::string name)
        : events(events)
        , name(std::move(name))
    {
    }
    void hook(ByteSpan collect, ParameterSpan pars, uint8_t finalByte) override
    {
        record(events,
               "hook:" + name + ":" + textOf(collect) + std::string(1, char(finalByte)) + ":" + listOf(pars));
    }
    void put(ByteSpan bytes) override { record(events, "put:" + textOf(bytes)); }
    void unhook() override { record(events, "unhook:" + name); }

    std::vector<std::string> &events;
    std::string name;
};

// A terminal whose handlers record what reaches them.
class RecordingTerminal : public Terminal {
public:
    RecordingTerminal()
        : Terminal(nullptr, TerminalOptions{})
    {
        parser().printHandler = [this](ByteSpan b) { record(events, "print:" + textOf(b)); };
        parser().escHandlerFallback = [this](ByteSpan c, uint8_t f) {
            record(events, "esc:" + textOf(c) + std::string(1, char(f)));
        };
        parser().apcHandlerFallback = [this](uint8_t cmd, ByteSpan d) {
            record(events, "apc:" + std::string(1, char(cmd)) + ":" + textOf(d));
        };
    }

    void cmdSGR(ParameterSpan p) override
    {
        record(events, "sgr:" + listOf(p) + ":" + textOf(parser().parameterSeparators()));
    }
    void cmdCursorPosition(ParameterSpan p) override { record(events, "cup:" + listOf(p)); }
    void cmdLineFeed() override { record(events, "lf"); }
    void cmdCarriageReturn() override { record(events, "cr"); }
    void cmdIndex() override { record(events, "ind"); }
    void bell() override { record(events, "bel"); }
    void updateTitle(std::string title) override { record(events, "title:" + title); }
    void handleKittyGraphicsCommand(ByteSpan d) override { record(events, "kitty:" + textOf(d)); }
    std::unique_ptr<DcsHandler> makeSixelDcsHandler() override
    {
        return std::make_unique<RecordingDcsHandler>(events, "sixel");
    }
    std::unique_ptr<DcsHandler> makeDecrqssHandler() override
    {
        return std::make_unique<RecordingDcsHandler>(events, "decrqss");
    }

    std::vector<std::string> feed(std::string_view text)
    {
        feedString(text);
        return events;
    }

    std::vector<std::string> events;
};

using Events = std::vector<std::string>;

using enum ParserState;
using enum ParserAction;

// What a byte does in a state: the action taken and the state it leaves the parser in.
struct Move {
    ParserAction action;
    ParserState next;

    bool operator==(const Move &) const = default;
};

constexpr ParserState everyState[] = {ground,    escape,          escapeIntermediate, csiEntry,
                                      csiParam,  csiIntermediate, csiIgnore,          sosPmApcString,
                                      oscString, apcString,       dcsEntry,           dcsParam,
                                      dcsIgnore, dcsIntermediate, dcsPassthrough};

const char *nameOf(ParserState state)
{
    constexpr const char *names[] = {"ground",    "escape",          "escapeIntermediate", "csiEntry",
                                     "csiParam",  "csiIntermediate", "csiIgnore",          "sosPmApcString",
                                     "oscString", "apcString",       "dcsEntry",           "dcsParam",
                                     "dcsIgnore", "dcsIntermediate", "dcsPassthrough"};
    return names[static_cast<size_t>(state)];
}

const char *nameOf(ParserAction action)
{
    constexpr const char *names[] = {"ignore",      "error",     "print",       "execute", "stringStart",
                                     "stringPut",   "stringEnd", "csiDispatch", "param",   "collect",
                                     "escDispatch", "clear",     "dcsHook",     "dcsPut",  "dcsUnhook"};
    return names[static_cast<size_t>(action)];
}

std::string describe(const Move &move)
{
    return std::string(nameOf(move.action)) + " -> " + nameOf(move.next);
}

// The table a test expects, written range by range. Every byte from 0xA0 up shares the column of
// 0xA0; an entry never written fails the comparison, so the expectation is always complete.
class ExpectedTable {
public:
    static constexpr int columns = TransitionTable::highestDistinctByte + 1;

    void on(ParserState state, uint8_t first, uint8_t last, ParserAction action, ParserState next)
    {
        for (int byte = first; byte <= last; ++byte) {
            rows_[static_cast<size_t>(state)][static_cast<size_t>(byte)] = Move{action, next};
        }
    }
    void on(ParserState state, uint8_t byte, ParserAction action, ParserState next)
    {
        on(state, byte, byte, action, next);
    }
    void onEveryState(uint8_t first, uint8_t last, ParserAction action, ParserState next)
    {
        for (ParserState state : everyState) {
            on(state, first, last, action, next);
        }
    }
    // The C0 controls a state executes, ignores or passes on, in the diagram's grouping
    // (00-17, 19, 1C-1F: CAN, SUB and ESC act anywhere).
    void onC0(ParserState state, ParserAction action)
    {
        on(state, 0x00, 0x17, action, state);
        on(state, 0x19, action, state);
        on(state, 0x1C, 0x1F, action, state);
    }

    const std::optional<Move> &at(ParserState state, uint8_t byte) const
    {
        const uint8_t column = std::min<uint8_t>(byte, TransitionTable::highestDistinctByte);
        return rows_[static_cast<size_t>(state)][column];
    }

private:
    std::array<std::array<std::optional<Move>, columns>, parserStateCount> rows_{};
};

// The diagram's osc_string, for `state`.
void addOscString(ExpectedTable &t, ParserState state)
{
    t.onC0(state, ignore);
    t.on(state, 0x20, 0x7F, stringPut, state);
    // Leaving the string ends it, whichever byte leaves it.
    for (uint8_t leaves : {0x18, 0x1A}) {
        t.on(state, leaves, stringEnd, ground);
    }
    t.on(state, 0x80, 0x9F, stringEnd, ground);
    t.on(state, 0x1B, stringEnd, escape);
}

// The DEC VT500-series parser diagram for 7-bit and C1 bytes. This table has no entry or exit
// actions, so the diagram's are folded into the transitions that take them: clear on entering
// escape, csi_entry and dcs_entry; osc_start; hook; and, on leaving, osc_end and unhook. A
// transition the diagram gives no action is "ignore".
ExpectedTable decDiagram()
{
    ExpectedTable t;

    // Anywhere.
    t.onEveryState(0x18, 0x18, execute, ground);
    t.onEveryState(0x1A, 0x1A, execute, ground);
    t.onEveryState(0x80, 0x8F, execute, ground);
    t.onEveryState(0x91, 0x97, execute, ground);
    t.onEveryState(0x99, 0x9A, execute, ground);
    t.onEveryState(0x9C, 0x9C, ignore, ground);
    t.onEveryState(0x1B, 0x1B, clear, escape);
    t.onEveryState(0x98, 0x98, ignore, sosPmApcString);
    t.onEveryState(0x9E, 0x9F, ignore, sosPmApcString);
    t.onEveryState(0x90, 0x90, clear, dcsEntry);
    t.onEveryState(0x9D, 0x9D, stringStart, oscString);
    t.onEveryState(0x9B, 0x9B, clear, csiEntry);

    t.onC0(ground, execute);
    t.on(ground, 0x20, 0x7F, print, ground);

    t.onC0(escape, execute);
    t.on(escape, 0x7F, ignore, escape);
    t.on(escape, 0x20, 0x2F, collect, escapeIntermediate);
    t.on(escape, 0x30, 0x4F, escDispatch, ground);
    t.on(escape, 0x51, 0x57, escDispatch, ground);
    t.on(escape, 0x59, escDispatch, ground);
    t.on(escape, 0x5A, escDispatch, ground);
    t.on(escape, 0x5C, escDispatch, ground);
    t.on(escape, 0x60, 0x7E, escDispatch, ground);
    t.on(escape, 0x5B, clear, csiEntry);
    t.on(escape, 0x5D, stringStart, oscString);
    t.on(escape, 0x50, clear, dcsEntry);
    t.on(escape, 0x58, ignore, sosPmApcString);
    t.on(escape, 0x5E, 0x5F, ignore, sosPmApcString);

    t.onC0(escapeIntermediate, execute);
    t.on(escapeIntermediate, 0x20, 0x2F, collect, escapeIntermediate);
    t.on(escapeIntermediate, 0x7F, ignore, escapeIntermediate);
    t.on(escapeIntermediate, 0x30, 0x7E, escDispatch, ground);

    t.onC0(csiEntry, execute);
    t.on(csiEntry, 0x7F, ignore, csiEntry);
    t.on(csiEntry, 0x20, 0x2F, collect, csiIntermediate);
    t.on(csiEntry, 0x3A, ignore, csiIgnore);
    t.on(csiEntry, 0x30, 0x39, param, csiParam);
    t.on(csiEntry, 0x3B, param, csiParam);
    t.on(csiEntry, 0x3C, 0x3F, collect, csiParam);
    t.on(csiEntry, 0x40, 0x7E, csiDispatch, ground);

    t.onC0(csiParam, execute);
    t.on(csiParam, 0x30, 0x39, param, csiParam);
    t.on(csiParam, 0x3B, param, csiParam);
    t.on(csiParam, 0x7F, ignore, csiParam);
    t.on(csiParam, 0x3A, ignore, csiIgnore);
    t.on(csiParam, 0x3C, 0x3F, ignore, csiIgnore);
    t.on(csiParam, 0x20, 0x2F, collect, csiIntermediate);
    t.on(csiParam, 0x40, 0x7E, csiDispatch, ground);

    t.onC0(csiIntermediate, execute);
    t.on(csiIntermediate, 0x20, 0x2F, collect, csiIntermediate);
    t.on(csiIntermediate, 0x7F, ignore, csiIntermediate);
    t.on(csiIntermediate, 0x30, 0x3F, ignore, csiIgnore);
    t.on(csiIntermediate, 0x40, 0x7E, csiDispatch, ground);

    t.onC0(csiIgnore, execute);
    t.on(csiIgnore, 0x20, 0x3F, ignore, csiIgnore);
    t.on(csiIgnore, 0x7F, ignore, csiIgnore);
    t.on(csiIgnore, 0x40, 0x7E, ignore, ground);

    t.onC0(dcsEntry, ignore);
    t.on(dcsEntry, 0x7F, ignore, dcsEntry);
    t.on(dcsEntry, 0x20, 0x2F, collect, dcsIntermediate);
    t.on(dcsEntry, 0x3A, ignore, dcsIgnore);
    t.on(dcsEntry, 0x30, 0x39, param, dcsParam);
    t.on(dcsEntry, 0x3B, param, dcsParam);
    t.on(dcsEntry, 0x3C, 0x3F, collect, dcsParam);
    t.on(dcsEntry, 0x40, 0x7E, dcsHook, dcsPassthrough);

    t.onC0(dcsParam, ignore);
    t.on(dcsParam, 0x30, 0x39, param, dcsParam);
    t.on(dcsParam, 0x3B, param, dcsParam);
    t.on(dcsParam, 0x7F, ignore, dcsParam);
    t.on(dcsParam, 0x3A, ignore, dcsIgnore);
    t.on(dcsParam, 0x3C, 0x3F, ignore, dcsIgnore);
    t.on(dcsParam, 0x20, 0x2F, collect, dcsIntermediate);
    t.on(dcsParam, 0x40, 0x7E, dcsHook, dcsPassthrough);

    t.onC0(dcsIntermediate, ignore);
    t.on(dcsIntermediate, 0x20, 0x2F, collect, dcsIntermediate);
    t.on(dcsIntermediate, 0x7F, ignore, dcsIntermediate);
    t.on(dcsIntermediate, 0x30, 0x3F, ignore, dcsIgnore);
    t.on(dcsIntermediate, 0x40, 0x7E, dcsHook, dcsPassthrough);

    t.onC0(dcsPassthrough, dcsPut);
    t.on(dcsPassthrough, 0x20, 0x7E, dcsPut, dcsPassthrough);
    t.on(dcsPassthrough, 0x7F, ignore, dcsPassthrough);
    // Leaving the passthrough unhooks, whichever byte leaves it.
    for (uint8_t leaves : {0x18, 0x1A}) {
        t.on(dcsPassthrough, leaves, dcsUnhook, ground);
    }
    t.on(dcsPassthrough, 0x80, 0x9F, dcsUnhook, ground);
    t.on(dcsPassthrough, 0x1B, dcsUnhook, escape);

    t.onC0(dcsIgnore, ignore);
    t.on(dcsIgnore, 0x20, 0x7F, ignore, dcsIgnore);

    addOscString(t, oscString);

    t.onC0(sosPmApcString, ignore);
    t.on(sosPmApcString, 0x20, 0x7F, ignore, sosPmApcString);

    return t;
}

// The diagram with this parser's departures from it, each on purpose.
ExpectedTable thisParsersTable()
{
    ExpectedTable t = decDiagram();

    // APC has a state of its own, for Kitty graphics commands.
    t.onEveryState(0x9F, 0x9F, stringStart, apcString);
    t.on(escape, 0x5F, stringStart, apcString);

    // Outside strings, EM is not executed: it reaches the error handler, which in ground keeps it
    // in the print run.
    for (ParserState state :
         {ground, escape, escapeIntermediate, csiEntry, csiParam, csiIntermediate, csiIgnore}) {
        t.on(state, 0x19, error, ground);
    }

    // Ground takes every byte from 0x20 up as print data without reading the table, so this entry
    // for DEL is never read.
    t.on(ground, 0x7F, error, ground);

    // A sequence cannot start with a sub-parameter: a colon first is an error.
    t.on(csiEntry, 0x3A, error, ground);
    // Colon separates sub-parameters (SGR 38:2::r:g:b).
    t.on(csiParam, 0x3A, param, csiParam);

    // Host data never acts: a C1 byte in a DCS header makes the string one to ignore, and inside a
    // DCS, SOS or PM string it is data (raw, or inside a UTF-8 character). ST (0x9C) is data too,
    // as in OSC and APC: it is the second byte of U+00DC and many more, so a UTF-8 string would end
    // inside a letter. ESC ends these strings, CAN and SUB cancel them.
    for (ParserState header : {dcsEntry, dcsParam, dcsIntermediate}) {
        t.on(header, 0x80, 0x9F, ignore, dcsIgnore);
    }
    for (ParserState string : {dcsIgnore, sosPmApcString}) {
        t.on(string, 0x80, 0x9F, ignore, string);
    }
    t.on(dcsPassthrough, 0x80, 0x9F, dcsPut, dcsPassthrough);
    // The unhook itself moves to escape on ESC; the table's next state is not read.
    t.on(dcsPassthrough, 0x1B, dcsUnhook, ground);

    // OSC strings, and APC strings read the same way, are UTF-8 text, whose C1 bytes are data; BEL
    // ends them as in xterm. The string's end moves to escape on ESC itself; the table's next state
    // is not read.
    addOscString(t, apcString);
    for (ParserState string : {oscString, apcString}) {
        t.on(string, 0x80, 0x9F, stringPut, string);
        t.on(string, 0x07, stringEnd, ground);
        t.on(string, 0x1B, stringEnd, ground);
    }

    // Every byte from 0xA0 up (UTF-8 beyond ASCII) shares one column, which the diagram does not
    // draw. Inside a sequence it is an error; the error handler lets csiIgnore and dcsIgnore ignore
    // it and dcsPassthrough pass it on, whatever next state the table gives.
    t.onEveryState(0xA0, 0xA0, error, ground);
    t.on(oscString, 0xA0, stringPut, oscString);
    t.on(apcString, 0xA0, stringPut, apcString);
    t.on(sosPmApcString, 0xA0, ignore, sosPmApcString);

    return t;
}

} // namespace

TEST(EscapeSequenceParser, TableIsTheDecDiagramSaveForItsNamedDepartures)
{
    const TransitionTable &table = TransitionTable::vt500();
    const ExpectedTable expected = thisParsersTable();
    EXPECT_FALSE(parserStateFromRawValue(parserStateCount).has_value());
    for (uint8_t raw = 0; raw < parserStateCount; ++raw) {
        const ParserState state = *parserStateFromRawValue(raw);
        for (int byte = 0; byte <= TransitionTable::highestDistinctByte; ++byte) {
            const TransitionTable::Transition actual = table.lookup(state, static_cast<uint8_t>(byte));
            const Move move{actual.action, actual.next};
            const std::optional<Move> &wanted = expected.at(state, static_cast<uint8_t>(byte));
            char where[32];
            std::snprintf(where, sizeof where,
                          byte == TransitionTable::highestDistinctByte ? "0x%02X-0xFF" : "0x%02X", byte);
            ASSERT_TRUE(wanted.has_value()) << nameOf(state) << " " << where << ": no expectation written";
            EXPECT_TRUE(move == *wanted) << nameOf(state) << " " << where << ": the table has "
                                         << describe(move) << ", expected " << describe(*wanted);
        }
        // The bytes above 0xA0 read its entry.
        const TransitionTable::Transition top = table.lookup(state, TransitionTable::highestDistinctByte);
        for (int byte = TransitionTable::highestDistinctByte + 1; byte <= 0xFF; ++byte) {
            const TransitionTable::Transition above = table.lookup(state, static_cast<uint8_t>(byte));
            ASSERT_TRUE(above.action == top.action && above.next == top.next) << nameOf(state) << " " << byte;
        }
    }
}

TEST(EscapeSequenceParser, CsiParametersAndSeparatorsReachTheFallback)
{
    const struct {
        const char *input;
        const char *expected;
    } cases[] = {
        {"\x1b[31m", "csi:m:31:"},   {"\x1b[m", "csi:m:0:"},          {"\x1b[38:2:1m", "csi:m:38,2,1:::"},
        {"\x1b[;5H", "csi:H:0,5:;"}, {"\x1b[?1049h", "csi:?h:1049:"}, {"\x1b[1;2;3 q", "csi: q:1,2,3:;;"},
    };
    for (const auto &c : cases) {
        DetachedParser p;
        EXPECT_EQ(p.feed(c.input), Events{c.expected}) << c.input;
    }
}

TEST(EscapeSequenceParser, ParameterSaturatesAtItsLargestValue)
{
    // A huge parameter never wraps round to a small one, whatever its digits.
    const std::pair<const char *, const char *> cases[] = {
        {"\x1b[92233720368547757112m", "csi:m:922337203685477570:"},
        {"\x1b[922337203685477570m", "csi:m:922337203685477570:"},
        {"\x1b[922337203685477571m", "csi:m:922337203685477570:"},
        {"\x1b[18446744073709551617B", "csi:B:922337203685477570:"},
        {"\x1b[5;99999999999999999999999999999999999999;7H", "csi:H:5,922337203685477570,7:;;"},
        {"\x1b[?9223372036854775807h", "csi:?h:922337203685477570:"},
    };
    for (const auto &[input, expected] : cases) {
        DetachedParser p;
        EXPECT_EQ(p.feed(input), Events{expected}) << input;
    }
}

TEST(EscapeSequenceParser, KeepsAtMostTheParameterLimit)
{
    DetachedParser p;
    std::string input = "\x1b[";
    for (int i = 0; i < 5000; ++i) {
        input += "7;";
    }
    input += "m";
    p.feed(input);
    ASSERT_EQ(p.events.size(), 1u);
    const std::string &event = p.events[0];
    EXPECT_EQ(std::count(event.begin(), event.end(), '7'), 1024);
    EXPECT_EQ(std::count(event.begin(), event.end(), ';'), 1023);
}

TEST(EscapeSequenceParser, KeepsAtMostThirtyTwoIntermediates)
{
    DetachedParser p;
    p.feed("\x1b" + std::string(100, '#') + "x");
    EXPECT_EQ(p.events, Events{"esc:" + std::string(EscapeSequenceParser::maximumCollectLength, '#') + "x"});
}

TEST(EscapeSequenceParser, OscEndedByBelOrStringTerminator)
{
    DetachedParser bel;
    EXPECT_EQ(bel.feed("\x1b]0;hello\x07"), Events{"osc:0:hello"});
    EXPECT_EQ(bel.parser.currentState(), ParserState::ground);

    DetachedParser st;
    EXPECT_EQ(st.feed("\x1b]2;a;b\x1b"), Events{"osc:2:a;b"});
    EXPECT_EQ(st.parser.currentState(), ParserState::escape);
    // The backslash of the terminator is an ESC dispatch that does nothing else.
    EXPECT_EQ(st.feed("\\x"), (Events{"osc:2:a;b", "esc:\\", "print:x"}));

    DetachedParser codes;
    // A huge code saturates: it names no code, the title's 0 least of all.
    EXPECT_EQ(codes.feed("\x1b]abc\x07\x1b]52;c;Zm9v\x07\x1b]9999999999999999999;x\x07"
                         "\x1b]18446744073709551616;y\x07"),
              (Events{"osc:0:", "osc:52:c;Zm9v", "osc:922337203685477570:x", "osc:922337203685477570:y"}));
}

// CAN and SUB cancel a string, and a control sequence in any of its states: what follows is text.
TEST(EscapeSequenceParser, CanAndSubCancelStringsAndSequences)
{
    DetachedParser osc;
    EXPECT_EQ(osc.feed("\x1b]0;title\x18z"), Events{"print:z"});
    DetachedParser sub;
    EXPECT_EQ(sub.feed("\x1b]0;ti\x1atle\x07z"), Events{"print:tlez"});

    // The ESC, its intermediates, a CSI's entry, parameters, intermediates and an ignored one.
    const char *openings[] = {"\x1b",   "\x1b(",   "\x1b#",   "\x1b[",   "\x1b[3",
                              "\x1b[?", "\x1b[1;", "\x1b[1$", "\x1b[1<", "\x1b[1:"};
    for (const char *opening : openings) {
        for (const char control : {'\x18', '\x1a'}) {
            const std::string input = std::string(opening) + control + "0mX";
            DetachedParser p;
            EXPECT_EQ(p.feed(input), Events{"print:0mX"}) << ::testing::PrintToString(input);
        }
    }
    // Through the terminal's quick path for CSI too.
    RecordingTerminal t;
    t.events.clear();
    EXPECT_EQ(t.feed("\x1b[3\x18"
                     "1m"),
              Events{"print:1m"});
}

TEST(EscapeSequenceParser, C1BytesInTextArePrintedAndEsc9BStartsCsi)
{
    DetachedParser p;
    EXPECT_EQ(p.feed("a\xc2\x85"
                     "b\x9b"
                     "c"),
              Events{"print:a\xc2\x85"
                     "b\x9b"
                     "c"});
    DetachedParser q;
    EXPECT_EQ(q.feed("\x1b\x9b"
                     "5m"),
              Events{"csi:m:5:"});
}

TEST(EscapeSequenceParser, PrintRunEndsAtTheFirstControlWhereverItFalls)
{
    // Runs longer than the scans' steps of eight and sixteen bytes, with UTF-8 on either side of
    // the control.
    const std::string letters = "abcdefghijklmnopqrstuvwxyz0123456789ABCDEFGHIJKLMN";
    for (size_t at = 0; at <= 40; ++at) {
        for (const std::string accent : {"", "\xc3\xa9"}) {
            const std::string before = letters.substr(0, at) + accent;
            const std::string after = accent + letters.substr(at);
            Events expected;
            if (!before.empty()) {
                expected.push_back("print:" + before);
            }
            expected.push_back("lf");
            expected.push_back("print:" + after);
            RecordingTerminal t;
            EXPECT_EQ(t.feed(before + "\n" + after), expected) << "control at " << before.size();
        }
    }
}

TEST(EscapeSequenceParser, ErrorByteIsReportedAndStaysInsideThePrintRun)
{
    DetachedParser p;
    EXPECT_EQ(p.feed("ab\x19"
                     "cd"),
              (Events{"error:25", "print:ab\x19"
                                  "cd"}));
    DetachedParser q;
    EXPECT_EQ(q.feed("\x1b[:5mx"), (Events{"error:58", "print:5mx"}));
}

TEST(EscapeSequenceParser, AbortingErrorHandlerLeavesTheParserAsBeforeTheCall)
{
    DetachedParser p;
    p.feed("\x1b]0;abc");
    p.parser.errorHandler = [](ParsingState s) {
        s.abort = true;
        return s;
    };
    // The OSC ends, a CSI begins, then an error aborts: nothing of this call is kept.
    p.feed("def\x07\x1b[1;2\x1b\xff");
    EXPECT_EQ(p.events, Events{"osc:0:abcdef"});
    EXPECT_EQ(p.parser.currentState(), ParserState::oscString);
    p.parser.errorHandler = [](ParsingState s) { return s; };
    p.events.clear();
    EXPECT_EQ(p.feed("!\x07"), Events{"osc:0:abc!"});
}

// A handler may take its OSC or APC string away (a large image file or Kitty payload goes to a worker
// whole): the parser goes on with an empty one, and an aborted call, unable to put the string back,
// drops the rest of it.
TEST(EscapeSequenceParser, AStringTakenByItsHandlerIsGoneEvenFromAnAbortedCall)
{
    struct Kind {
        const char *name;
        std::string start;
        std::string end;
        std::string other;
        Events otherEvents;
        bool isApc;
    };
    const std::vector<Kind> kinds = {
        {"OSC", "\x1b]9;", "\x07", "\x1b]0;t\x07", Events{"osc:0:t"}, false},
        {"APC", "\x1b_X", "\x1b\\", "\x1b_Yt\x1b\\", Events{"esc:\\", "apc:Y:t", "esc:\\"}, true},
    };
    for (const Kind &kind : kinds) {
        SCOPED_TRACE(kind.name);
        DetachedParser p;
        std::vector<std::string> taken;
        const auto take = [&](ByteSpan data) {
            StringBuffer string;
            if (kind.isApc) {
                ASSERT_TRUE(p.parser.isInApcString(data));
                p.parser.takeApcString(string);
            } else {
                ASSERT_TRUE(p.parser.isInOscString(data));
                p.parser.takeOscString(string);
            }
            taken.emplace_back(string.bytes().begin(), string.bytes().end());
        };
        p.parser.oscHandlers[9] = take;
        p.parser.apcHandlerFallback = [&](uint8_t command, ByteSpan data) {
            if (command == 'X') {
                take(data);
            } else {
                p.events.push_back("apc:" + std::string(1, char(command)) + ":" + textOf(data));
            }
        };
        const std::string prefix = kind.isApc ? "X" : "9;";
        p.feed(kind.start + "abc");
        p.feed("def" + kind.end + kind.start + "gh" + kind.end);
        EXPECT_EQ(taken, (std::vector<std::string>{prefix + "abcdef", prefix + "gh"}));

        taken.clear();
        p.events.clear();
        p.feed(kind.start + "abc");
        p.parser.errorHandler = [](ParsingState s) {
            s.abort = true;
            return s;
        };
        p.feed("def" + kind.end + "\x1b[1;2\x1b\xff");
        EXPECT_EQ(taken, std::vector<std::string>{prefix + "abcdef"});
        EXPECT_EQ(p.parser.currentState(), kind.isApc ? ParserState::apcString : ParserState::oscString);
        p.parser.errorHandler = [](ParsingState s) { return s; };
        p.events.clear();
        EXPECT_EQ(p.feed("!" + kind.end + kind.other), kind.otherEvents);
        EXPECT_EQ(taken, std::vector<std::string>{prefix + "abcdef"});
    }
}

TEST(EscapeSequenceParser, ControlsInsideAStringReadTheSameWhereverTheInputIsSplit)
{
    // EM and the other controls that do not end a string are skipped, in the middle of a read and
    // at its start alike.
    const std::string input = "\x1b]2;ab\x19"
                              "cd\x01"
                              "ef\x07x\x1b_Gq\x19r\x1b\\";
    DetachedParser whole;
    const Events expected = whole.feed(input);
    EXPECT_EQ(expected, (Events{"osc:2:abcdef", "print:x", "apc:G:qr", "esc:\\"}));
    for (size_t split = 1; split < input.size(); ++split) {
        DetachedParser p;
        p.feed(input.substr(0, split));
        EXPECT_EQ(p.feed(input.substr(split)), expected) << "split at " << split;
    }
}

TEST(EscapeSequenceParser, ApcGraphicsCommandGoesToTheTerminal)
{
    RecordingTerminal t;
    EXPECT_EQ(t.feed("\x1b_Gf=100,a=T;AAAA\x1b\\\x1b_G\x1b\\\x1b_Xdata\x1b\\"),
              (Events{"kitty:f=100,a=T;AAAA", "kitty:", "apc:X:data"}));
    DetachedParser detached;
    EXPECT_EQ(detached.feed("\x1b_Gq\x07"), Events{"apc:G:q"});
}

TEST(EscapeSequenceParser, DcsRoutingAcrossCalls)
{
    RecordingTerminal t;
    t.feedString("\x1bP0;1q#0;2;0;0;0");
    t.feedString("~~-");
    t.feedString("\x1b\\");
    t.feedString("\x1bP$qm\x1b\\");
    t.feedString("\x1bP+qABC\x1b\\after");
    EXPECT_EQ(t.events, (Events{"hook:sixel:q:0,1", "put:#0;2;0;0;0~~-", "unhook:sixel", "hook:decrqss:$q:0",
                                "put:m", "unhook:decrqss", "print:after"}));
}

// DCS data is taken a run at a time, up to the next control or DEL; fed one byte at a time, each
// byte takes the table's step alone. Both must hand the handler the same data: every byte but DEL,
// which is dropped, and CAN, SUB and ESC, which end the string.
TEST(EscapeSequenceParser, DcsDataTakenAsARunMatchesItTakenByteByByte)
{
    std::string stream = "\x1bPq";
    for (int round = 0; round < 3; ++round) {
        for (int byte = 0; byte < 0x100; ++byte) {
            if (byte != 0x18 && byte != 0x1A && byte != 0x1B) {
                stream += static_cast<char>(byte);
            }
        }
        stream += std::string(40, 'a') + "\x7f" + std::string(20, '~') + "\n";
    }
    stream += "\x1b\\after";
    RecordingTerminal whole;
    const Events expected = whole.feed(stream);
    RecordingTerminal byteByByte;
    for (const char byte : stream) {
        byteByByte.feedString(std::string_view(&byte, 1));
    }
    EXPECT_EQ(byteByByte.events, expected);
    ASSERT_EQ(expected.size(), 4u);
    EXPECT_EQ(expected[1].find('\x7f'), std::string::npos);
    EXPECT_EQ(expected[1].size(), std::string_view("put:").size() + stream.size() - 3 - 7 - 6);
    EXPECT_EQ(expected.back(), "print:after");
}

// A C1 byte inside a DCS, SOS or PM string, raw or inside a UTF-8 character, is string data: it
// never starts a control function. 0x9C is data too (the second byte of U+00DC and of U+045C): only
// ESC, as the start of ESC \, CAN or SUB end the string.
TEST(EscapeSequenceParser, C1BytesInsideDcsSosAndPmStringsNeverAct)
{
    const std::pair<const char *, Events> detached[] = {
        {"\x1bP$q\xc2\x9b"
         "6n\x1b\\after",
         {"esc:\\", "print:after"}},
        {"\x1bP$q\x9b"
         "6n\x1b\\after",
         {"esc:\\", "print:after"}},
        {"\x1bPq#0\x90\x9d"
         "0;x\x07\x9f"
         "G\x1b\\after",
         {"esc:\\", "print:after"}},
        {"\x1bP1\x9b"
         "6n\x1b\\after",
         {"esc:\\", "print:after"}},
        {"\x1bP1$\x9b"
         "6n\x1b\\after",
         {"esc:\\", "print:after"}},
        {"\x1bP\x85"
         "6n\x1b\\after",
         {"esc:\\", "print:after"}},
        {"\x1bP1:\x9b"
         "6n\x1b\\after",
         {"esc:\\", "print:after"}},
        {"\x1bP1:\xc2\x9b"
         "6n\x9c"
         "after\x1b\\.",
         {"esc:\\", "print:."}},
        {"\x1b^\x9b"
         "6n\x1b\\after",
         {"esc:\\", "print:after"}},
        {"\x1bX\xc3\xa9\xc2\x9b"
         "6n\x1b\\after",
         {"esc:\\", "print:after"}},
        {"\x1bX\xe2\x80\x9d\x9b"
         "6n\x9c"
         "after\x1b\\.",
         {"esc:\\", "print:."}},
        {"\x1bP$qm\x9c"
         "after\x1b\\.",
         {"esc:\\", "print:."}},
        {"\x1b^\xc3\x9cX\x1b\\.", {"esc:\\", "print:."}},
        {"\x1bX\xd1\x9cX\x1b\\.", {"esc:\\", "print:."}},
        {"\x1bP\x9c"
         "6n\x1b\\.",
         {"esc:\\", "print:."}},
        {"\x1bP1;2\x9c"
         "6n\x1b\\.",
         {"esc:\\", "print:."}},
    };
    for (const auto &[input, expected] : detached) {
        DetachedParser p;
        EXPECT_EQ(p.feed(input), expected) << input;
    }
    // The bytes reach the DCS handler as data.
    RecordingTerminal t;
    EXPECT_EQ(t.feed("\x1bP$q\xc2\x9b"
                     "6n\x1b\\\x1bPq#\x9b\x85~\x1b\\\x1bP$qm\xc3\x9cLEAK\x1b\\"),
              (Events{"hook:decrqss:$q:0",
                      "put:\xc2\x9b"
                      "6n",
                      "unhook:decrqss", "hook:sixel:q:0", "put:#\x9b\x85~", "unhook:sixel",
                      "hook:decrqss:$q:0", "put:m\xc3\x9cLEAK", "unhook:decrqss"}));
}

// A terminal that keeps the images it is handed besides the replies and titles.
class ImageDelegate : public kestrix::testing::RecordingDelegate {
public:
    void terminalBitmapImage(Terminal &, const SharedBytes &, int64_t width, int64_t height) override
    {
        images += std::to_string(width) + "x" + std::to_string(height) + " ";
    }
    std::string images;
};

// EM, CAN and SUB inside each kind of string, in each state of a DCS string. EM is skipped, or passed
// on as data inside a DCS string, and the string goes on. CAN and SUB cancel the string: nothing is
// answered or drawn, a DCS handler is dropped, and what follows is text.
TEST(EscapeSequenceParser, EmCanAndSubInsideStrings)
{
    struct Outcome {
        std::string screen = {};
        std::string replies = {};
        std::string images = {};
        std::string titles = {};
    };
    const std::string decrqssSgr = "\x1bP1$r0m\x1b\\";
    const struct {
        std::string opening;
        std::string rest;
        Outcome afterEm;
        Outcome cancelled;
    } cases[] = {
        {"\x1bP", "$qm", {.replies = decrqssSgr}, {.screen = "$qm"}},
        {"\x1bP0", "$qm", {.replies = decrqssSgr}, {.screen = "$qm"}},
        {"\x1bP$", "qm", {.replies = decrqssSgr}, {.screen = "qm"}},
        {"\x1bP$qm", "after", {.replies = "\x1bP0$r\x1b\\"}, {.screen = "after"}},
        {"\x1bPq#0~~", "!3~", {.images = "5x6 "}, {.screen = "!3~"}},
        {"\x1bP1:", "x", {}, {.screen = "x"}},
        {"\x1bXab", "cd", {}, {.screen = "cd"}},
        {"\x1b^ab", "cd", {}, {.screen = "cd"}},
        {"\x1b]2;ab", "cd", {.titles = "abcd "}, {.screen = "cd"}},
        {"\x1b_Ga=x,", "i=3", {.replies = "\x1b_Gi=3;EINVAL: unsupported action\x1b\\"}, {.screen = "i=3"}},
    };
    for (const auto &c : cases) {
        for (const char control : {'\x19', '\x18', '\x1a'}) {
            const Outcome &expected = control == '\x19' ? c.afterEm : c.cancelled;
            const std::string input = c.opening + control + c.rest + "\x1b\\";
            ImageDelegate delegate;
            Terminal terminal(&delegate, kestrix::testing::optionsOfSize(20, 2));
            terminal.feedString(input);
            const std::string label = ::testing::PrintToString(input);
            EXPECT_EQ(kestrix::testing::rowText(terminal, 0), expected.screen) << label;
            EXPECT_EQ(delegate.sent, expected.replies) << label;
            EXPECT_EQ(delegate.images, expected.images) << label;
            std::string titles;
            for (const std::string &title : delegate.titles) {
                titles += title + " ";
            }
            EXPECT_EQ(titles, expected.titles) << label;
            EXPECT_EQ(terminal.parser().activeDcsHandler(), nullptr) << label;
            // The string is over: what comes next is text, and a request after it is answered alone.
            delegate.sent.clear();
            terminal.feedString("\r\n!\x1bP$qm\x1b\\");
            EXPECT_EQ(kestrix::testing::rowText(terminal, 1), "!") << label;
            EXPECT_EQ(delegate.sent, decrqssSgr) << label;
        }
    }
}

TEST(EscapeSequenceParser, ExecuteDispatchReachesTheTerminal)
{
    RecordingTerminal t;
    EXPECT_EQ(t.feed("a\r\nb\x07\x1b"
                     "D\x1b[;5H"),
              (Events{"print:a", "cr", "lf", "print:b", "bel", "ind", "cup:0,5"}));
}

TEST(EscapeSequenceParser, StreamSplitAtEveryPositionDispatchesAsTheWhole)
{
    const std::string stream = "plain \xe2\x82\xac text\r\n\x1b[1;38:2:10:20:30m\x1b]0;t\xc3\xa9tle\x07"
                               "\x1b]2;other\x1b\\\x1bP1q#1!5~\x1b\\\x1b_Gi=1;xyz\x1b\\\x1b[\x18"
                               "4m"
                               "\x1bP$qr\xc3\x9c\x1b\\\x1b(0q\x1b)Bend\x19."
                               "\x1bP1q#0\x19~\x18"
                               "after\x1bP$qm\x1a\x1bXa\x19"
                               "b\x1b\\.";
    RecordingTerminal whole;
    const Events expected = whole.feed(stream);
    ASSERT_GT(expected.size(), 10u);
    for (size_t split = 1; split < stream.size(); ++split) {
        RecordingTerminal t;
        t.feedString(std::string_view(stream).substr(0, split));
        t.feedString(std::string_view(stream).substr(split));
        EXPECT_EQ(t.events, expected) << "split at " << split;
    }
}

TEST(EscapeSequenceParser, OverlongStringsAreDroppedWhole)
{
    DetachedParser p;
    const std::string chunk(1024 * 1024, 'A');
    p.feed("\x1b]1337;");
    for (size_t total = 0; total <= EscapeSequenceParser::maximumStringLength; total += chunk.size()) {
        p.feed(chunk);
    }
    p.feed("\x07\x1b]0;ok\x07");
    EXPECT_EQ(p.events, Events{"osc:0:ok"});

    RecordingTerminal t;
    t.feedString("\x1bPq");
    for (size_t total = 0; total <= EscapeSequenceParser::maximumStringLength; total += chunk.size()) {
        t.feedString(chunk);
    }
    t.feedString("\x1b\\");
    ASSERT_FALSE(t.events.empty());
    EXPECT_EQ(t.events.front(), "hook:sixel:q:0");
    EXPECT_NE(t.events.back(), "unhook:sixel");
    EXPECT_EQ(t.parser().activeDcsHandler(), nullptr);
}

TEST(EscapeSequenceParser, ResetDropsPartialSequence)
{
    DetachedParser p;
    int resets = 0;
    p.parser.printStateReset = [&] { ++resets; };
    p.feed("\x1b[12;");
    p.parser.reset();
    EXPECT_EQ(resets, 3);
    EXPECT_EQ(p.feed("m"), Events{"print:m"});
}

TEST(EscapeSequenceParser, InputFedFromAHandlerIsParsedAfterTheCurrentCall)
{
    DetachedParser p;
    p.parser.oscHandlers[7] = [&](ByteSpan) { p.parser.parse(bytesOf("\x1b[1m")); };
    EXPECT_EQ(p.feed("\x1b]7;x\x07tail"), (Events{"print:tail", "csi:m:1:"}));
}

TEST(EscapeSequenceParser, EscDispatchHandlesKnownPairsAndFallsBackOtherwise)
{
    RecordingTerminal t;
    t.feedString("\x1b F\x1b G\x1b=\x1b(0");
    EXPECT_TRUE(t.cc().send8bit);
    EXPECT_TRUE(t.applicationKeypad());
    ASSERT_TRUE(t.charset().has_value());
    EXPECT_EQ(t.charset()->lookup('q'), U'\u2500');
    // "(" with a byte that designates no set, two intermediates, an unknown final.
    EXPECT_EQ(t.feed("\x1b(1\x1b(%5\x1bZ"), (Events{"esc:(1", "esc:(%5", "esc:Z"}));
    t.feedString("\x1b%G");
    EXPECT_FALSE(t.charset().has_value());
}

TEST(EscapeSequenceParser, CsiTitleModesAndShiftCapture)
{
    RecordingTerminal t;
    t.feedString("\x1b[>0;1;2;3;9t\x1b[>1s");
    EXPECT_TRUE(t.xtermTitleSetHex() && t.xtermTitleQueryHex() && t.xtermTitleSetUtf() &&
                t.xtermTitleQueryUtf());
    EXPECT_TRUE(t.mouseShiftCapture());
    t.feedString("\x1b[>1;3T\x1b[>s");
    EXPECT_TRUE(t.xtermTitleSetHex() && t.xtermTitleSetUtf());
    EXPECT_FALSE(t.xtermTitleQueryHex() || t.xtermTitleQueryUtf());
    EXPECT_FALSE(t.mouseShiftCapture());
}

namespace {

// What a terminal shows and keeps of what was printed: the screen's text, each cell's attribute and
// width and each row's wrap, the cursor and the dirty rows.
std::vector<std::string> printedState(Terminal &terminal)
{
    std::vector<std::string> state = kestrix::testing::screenText(terminal);
    for (int64_t row = 0; row < terminal.rows(); ++row) {
        std::string cells = "row " + std::to_string(row) + ":";
        for (int64_t col = 0; col < terminal.cols(); ++col) {
            const std::optional<CharData> cell = terminal.cellAt(col, row);
            if (!cell) {
                cells += " -";
                continue;
            }
            cells += ' ';
            cells += cell->attribute.sgrParameters();
            cells += '/';
            cells += std::to_string(cell->width);
        }
        const BufferLine *line = terminal.screenLine(row);
        state.push_back(cells + (line != nullptr && line->isWrapped ? " wrapped" : ""));
    }
    const auto [x, y] = terminal.cursorPosition();
    state.push_back("cursor " + std::to_string(x) + "," + std::to_string(y));
    const auto dirty = terminal.dirtyRowRange();
    const auto invariant = terminal.dirtyScrollInvariantRowRange();
    state.push_back(
        "dirty " + (dirty ? std::to_string(dirty->first) + "-" + std::to_string(dirty->second) : "-") + " " +
        (invariant ? std::to_string(invariant->first) + "-" + std::to_string(invariant->second) : "-"));
    return state;
}

} // namespace

TEST(EscapeSequenceParser, OverstrikesPrintAsTheirPiecesAndBackspacesDo)
{
    // Overstruck text fed whole may be printed as one run of the struck cells' last bytes; fed a
    // byte at a time, it is printed a piece and a backspace at a time. Both must leave the same
    // screen, cursor and dirty rows, and the same cell for a combining mark sent next to join, in
    // every state that sends the pieces elsewhere: insert mode, margins, origin mode, a character
    // set, a UTF-8 sequence owed from before, no wraparound, a cursor near or at the edge, the other
    // screen holding a last printed cell.
    const std::string setUps[] = {"",
                                  "\x1b[4h",
                                  "\x1b[?69h\x1b[3;70s",
                                  "\x1b[?6h",
                                  "\x1b[3;6r\x1b[5;1H",
                                  "\x1b(0",
                                  "\xc3",
                                  "\x1b[?7l",
                                  "\x1b[?45h",
                                  "\x1b[1;60H",
                                  "\x1b[1;79H",
                                  "\x1b[1;80Hx",
                                  "\x1b[?1049hab\x1b[?1049l",
                                  "\x1b[?1049h"};
    const std::string plain(80, 'p');
    std::vector<std::string> streams = {
        "N\bNA\bAM\bME\bE\r\n       -\b-a\b-l\bl _\bf_\bi_\bl_\be\r\n",
        "see X\bXY\bY and _\bu_\bn_\bd_\be_\br done\r\nmore",
        plain.substr(0, 60) + "b\bbo\bol\bld\bd and more words to wrap",
        "X\b\bYZ",
        "X\b\xc3\xa9 and X\b",
        "\xc3\xa9\bX and \xc3\xa9X\bX",
        "X\bY\xc3\xa9 and _\bX\xcc\x81",
        "X\bY\x7f tail",
        "\x1b[1mA\bA\x1b[0mB\bB\x1b[4m_\bC",
        "\bX\bX",
        "ab\b",
        "ab\tc\bc",
    };
    for (size_t before = 74; before <= 79; ++before) {
        // Struck cells that end one short of the last column, on it, and past it.
        streams.push_back(plain.substr(0, before) + "a\bab\bbc\bc");
        streams.push_back(plain.substr(0, before) + "a\bab\bbc\bcd");
    }
    for (const std::string &setUp : setUps) {
        for (const std::string &stream : streams) {
            Terminal whole(nullptr, kestrix::testing::optionsOfSize(80, 10));
            Terminal piecewise(nullptr, kestrix::testing::optionsOfSize(80, 10));
            for (Terminal *terminal : {&whole, &piecewise}) {
                terminal->feedString(setUp);
                terminal->resetDirtyRows();
            }
            whole.feedString(stream);
            for (const char byte : stream) {
                piecewise.feedString(std::string_view(&byte, 1));
            }
            const std::string label =
                "after " + ::testing::PrintToString(setUp) + " " + ::testing::PrintToString(stream);
            EXPECT_EQ(printedState(whole), printedState(piecewise)) << label;
            for (Terminal *terminal : {&whole, &piecewise}) {
                terminal->feedString("\xcc\x81\x1b[?1049h\xcc\x81");
            }
            EXPECT_EQ(printedState(whole), printedState(piecewise)) << "a mark " << label;
        }
    }
}
