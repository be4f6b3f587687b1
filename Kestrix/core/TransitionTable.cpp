#include "Kestrix/core/TransitionTable.h"

namespace kestrix {

namespace {

using enum ParserState;
using enum ParserAction;

constexpr ParserState allStates[] = {ground,    escape,          escapeIntermediate, csiEntry,
                                     csiParam,  csiIntermediate, csiIgnore,          sosPmApcString,
                                     oscString, apcString,       dcsEntry,           dcsParam,
                                     dcsIgnore, dcsIntermediate, dcsPassthrough};

// The C0 controls a state executes, skips or passes on, in the diagram's grouping: all but CAN, SUB
// and ESC, which act from anywhere.
constexpr void addC0(TransitionTable &t, ParserState state, ParserAction action)
{
    t.addRange(0x00, 0x17, state, action, state);
    t.add(0x19, state, action, state);
    t.addRange(0x1C, 0x1F, state, action, state);
}

// Outside strings the C0 controls are executed where they stand; CAN and SUB keep their common row
// and cancel the sequence. EM is not executed: it stays an error, which in ground keeps it in the
// print run.
constexpr void addExecutable(TransitionTable &t, ParserState state)
{
    addC0(t, state, execute);
    t.add(0x19, state, error, ground);
}

// What every state shares: C1 controls, CAN, SUB, ESC, and the bytes that are always an error.
constexpr void addCommonRows(TransitionTable &t, ParserState state)
{
    t.addRange(0x00, TransitionTable::highestDistinctByte, state, error, ground);
    t.add(0x18, state, execute, ground);
    t.add(0x1A, state, execute, ground);
    t.addRange(0x80, 0x8F, state, execute, ground);
    t.addRange(0x91, 0x97, state, execute, ground);
    t.add(0x99, state, execute, ground);
    t.add(0x9A, state, execute, ground);
    t.add(0x1B, state, clear, escape);
    t.add(0x90, state, clear, dcsEntry);
    t.add(0x9B, state, clear, csiEntry);
    t.add(0x9C, state, ignore, ground);
    t.add(0x9D, state, stringStart, oscString);
    t.add(0x98, state, ignore, sosPmApcString);
    t.add(0x9E, state, ignore, sosPmApcString);
    t.add(0x9F, state, stringStart, apcString);
}

// OSC and APC strings. C1 bytes are string data here, exactly as for the collecting scan of the
// parser, so a UTF-8 string reads the same however the stream is split.
constexpr void addStringRows(TransitionTable &t, ParserState state)
{
    // EM is skipped like the other controls, as the collecting scan skips it: a string reads the
    // same wherever a read boundary falls.
    addC0(t, state, ignore);
    t.addRange(0x20, 0x7F, state, stringPut, state);
    t.addRange(0x80, 0x9F, state, stringPut, state);
    t.add(0xA0, state, stringPut, state);
    for (uint8_t terminator : {0x07, 0x18, 0x1A, 0x1B}) {
        t.add(terminator, state, stringEnd, ground);
    }
}

// Inside a DCS, SOS or PM string a C1 byte (raw, or the second byte of a UTF-8 character) is
// string data like any other: it neither starts nor executes a control, so host data never acts.
// 0x9C is no exception: it is the second byte of many UTF-8 letters (U+00DC is C3 9C). As in OSC
// and APC, only the 7-bit ST (ESC and a backslash) ends the string, or CAN and SUB cancel it.
constexpr void addStringC1(TransitionTable &t, ParserState state, ParserAction action, ParserState next)
{
    t.addRange(0x80, 0x9F, state, action, next);
}

constexpr TransitionTable buildVt500Table()
{
    TransitionTable t;
    for (ParserState state : allStates) {
        addCommonRows(t, state);
    }

    addExecutable(t, ground);
    t.addRange(0x20, 0x7E, ground, print, ground);

    addExecutable(t, escape);
    t.addRange(0x20, 0x2F, escape, collect, escapeIntermediate);
    t.addRange(0x30, 0x4F, escape, escDispatch, ground);
    t.addRange(0x51, 0x57, escape, escDispatch, ground);
    t.add(0x59, escape, escDispatch, ground);
    t.add(0x5A, escape, escDispatch, ground);
    t.add(0x5C, escape, escDispatch, ground);
    t.addRange(0x60, 0x7E, escape, escDispatch, ground);
    t.add(0x50, escape, clear, dcsEntry);
    t.add(0x5B, escape, clear, csiEntry);
    t.add(0x5D, escape, stringStart, oscString);
    t.add(0x58, escape, ignore, sosPmApcString);
    t.add(0x5E, escape, ignore, sosPmApcString);
    t.add(0x5F, escape, stringStart, apcString);
    t.add(0x7F, escape, ignore, escape);

    addExecutable(t, escapeIntermediate);
    t.addRange(0x20, 0x2F, escapeIntermediate, collect, escapeIntermediate);
    t.addRange(0x30, 0x7E, escapeIntermediate, escDispatch, ground);
    t.add(0x7F, escapeIntermediate, ignore, escapeIntermediate);

    addExecutable(t, csiEntry);
    t.addRange(0x20, 0x2F, csiEntry, collect, csiIntermediate);
    t.addRange(0x30, 0x39, csiEntry, param, csiParam);
    t.add(0x3B, csiEntry, param, csiParam);
    t.add(0x3A, csiEntry, error, ground);
    t.addRange(0x3C, 0x3F, csiEntry, collect, csiParam);
    t.addRange(0x40, 0x7E, csiEntry, csiDispatch, ground);
    t.add(0x7F, csiEntry, ignore, csiEntry);

    addExecutable(t, csiParam);
    t.addRange(0x20, 0x2F, csiParam, collect, csiIntermediate);
    t.addRange(0x30, 0x3B, csiParam, param, csiParam);
    t.addRange(0x3C, 0x3F, csiParam, ignore, csiIgnore);
    t.addRange(0x40, 0x7E, csiParam, csiDispatch, ground);
    t.add(0x7F, csiParam, ignore, csiParam);

    addExecutable(t, csiIntermediate);
    t.addRange(0x20, 0x2F, csiIntermediate, collect, csiIntermediate);
    t.addRange(0x30, 0x3F, csiIntermediate, ignore, csiIgnore);
    t.addRange(0x40, 0x7E, csiIntermediate, csiDispatch, ground);
    t.add(0x7F, csiIntermediate, ignore, csiIntermediate);

    addExecutable(t, csiIgnore);
    t.addRange(0x20, 0x3F, csiIgnore, ignore, csiIgnore);
    t.add(0x7F, csiIgnore, ignore, csiIgnore);
    t.addRange(0x40, 0x7E, csiIgnore, ignore, ground);

    addC0(t, sosPmApcString, ignore);
    t.addRange(0x20, 0x7F, sosPmApcString, ignore, sosPmApcString);
    addStringC1(t, sosPmApcString, ignore, sosPmApcString);
    t.add(TransitionTable::highestDistinctByte, sosPmApcString, ignore, sosPmApcString);

    addStringRows(t, oscString);
    addStringRows(t, apcString);

    // A C1 byte in the header makes the whole string one to ignore.
    for (ParserState header : {dcsEntry, dcsParam, dcsIntermediate}) {
        addStringC1(t, header, ignore, dcsIgnore);
    }

    addC0(t, dcsEntry, ignore);
    t.addRange(0x20, 0x2F, dcsEntry, collect, dcsIntermediate);
    t.addRange(0x30, 0x39, dcsEntry, param, dcsParam);
    t.add(0x3B, dcsEntry, param, dcsParam);
    t.add(0x3A, dcsEntry, ignore, dcsIgnore);
    t.addRange(0x3C, 0x3F, dcsEntry, collect, dcsParam);
    t.addRange(0x40, 0x7E, dcsEntry, dcsHook, dcsPassthrough);
    t.add(0x7F, dcsEntry, ignore, dcsEntry);

    addC0(t, dcsParam, ignore);
    t.addRange(0x20, 0x2F, dcsParam, collect, dcsIntermediate);
    t.addRange(0x30, 0x39, dcsParam, param, dcsParam);
    t.add(0x3B, dcsParam, param, dcsParam);
    t.add(0x3A, dcsParam, ignore, dcsIgnore);
    t.addRange(0x3C, 0x3F, dcsParam, ignore, dcsIgnore);
    t.addRange(0x40, 0x7E, dcsParam, dcsHook, dcsPassthrough);
    t.add(0x7F, dcsParam, ignore, dcsParam);

    addC0(t, dcsIgnore, ignore);
    t.addRange(0x20, 0x7F, dcsIgnore, ignore, dcsIgnore);
    addStringC1(t, dcsIgnore, ignore, dcsIgnore);

    addC0(t, dcsIntermediate, ignore);
    t.addRange(0x20, 0x2F, dcsIntermediate, collect, dcsIntermediate);
    t.addRange(0x30, 0x3F, dcsIntermediate, ignore, dcsIgnore);
    t.addRange(0x40, 0x7E, dcsIntermediate, dcsHook, dcsPassthrough);
    t.add(0x7F, dcsIntermediate, ignore, dcsIntermediate);

    addC0(t, dcsPassthrough, dcsPut);
    t.addRange(0x20, 0x7E, dcsPassthrough, dcsPut, dcsPassthrough);
    t.add(0x7F, dcsPassthrough, ignore, dcsPassthrough);
    addStringC1(t, dcsPassthrough, dcsPut, dcsPassthrough);
    // Leaving the string unhooks; the unhook cancels it on CAN and SUB.
    for (uint8_t leaves : {0x18, 0x1A, 0x1B}) {
        t.add(leaves, dcsPassthrough, dcsUnhook, ground);
    }

    return t;
}

constexpr TransitionTable vt500Table = buildVt500Table();

} // namespace

const TransitionTable &TransitionTable::vt500()
{
    return vt500Table;
}

} // namespace kestrix
