#pragma once

// The route tables of the parser's dispatch (EscapeSequenceDispatch.cpp): one row per control
// function, keyed by the whole shape of its sequence (an OSC by its number), so each row can be
// checked against the xterm control sequence list. Internal to the engine; the tests walk the rows.

#include "Kestrix/core/EscapeSequenceParser.h"

#include <cstdint>
#include <span>
#include <string_view>

namespace kestrix {

class Terminal;

// `collect` is the sequence's leader and intermediates; only the rows that log a shape they do not
// support read it.
using CsiAction = void (*)(Terminal &terminal, ParameterSpan pars, ByteSpan collect);

// The leader of a row without one, and the mark of the row that takes every shape of its final that
// no other row takes.
inline constexpr char noLeader = 0;
inline constexpr char anyShape = 1;

// CSI [leader] parameters [intermediates] final.
struct CsiRoute {
    // '?', '>', '=' or '<'; noLeader; or anyShape.
    char leader;
    std::string_view intermediates;
    char finalByte;
    // The function's mnemonic, or what the row does when it has none.
    std::string_view name;
    CsiAction action;
};

std::span<const CsiRoute> csiRouteTable();
// The row a shape reaches, by a plain walk of the table: the row of exactly that shape, else its
// final's anyShape row; none when neither exists.
const CsiRoute *findCsiRoute(ByteSpan collect, uint8_t finalByte);
// What the dispatch runs, through its per-final index: the row's action; ignoreCsi for a shape
// that no row of a routed final takes; nullptr for a final without rows (the CSI fallback).
CsiAction csiActionFor(ByteSpan collect, uint8_t finalByte);
// Nothing: a routed final has always dropped the shapes it does not support without a log line.
void ignoreCsi(Terminal &terminal, ParameterSpan pars, ByteSpan collect);

// `finalByte` is the sequence's own, which only the character-set designations read.
using EscAction = void (*)(Terminal &terminal, uint8_t finalByte);

// The final of a designation row: every final that names a character set.
inline constexpr char anyCharset = 0;

// ESC [intermediate] final.
struct EscRoute {
    // One intermediate byte, or 0 for none.
    char intermediate;
    char finalByte;
    std::string_view name;
    EscAction action;
};

std::span<const EscRoute> escRouteTable();
// The row an ESC sequence reaches, by a plain walk of the table; none sends it to the ESC
// fallback.
const EscRoute *findEscRoute(ByteSpan collect, uint8_t finalByte);
// What the dispatch runs, through its index by final; nullptr for the fallback.
EscAction escActionFor(ByteSpan collect, uint8_t finalByte);

// What an OSC does with its text. False when the text is not of the kind the terminal takes under
// that number: the OSC then goes to the fallback, as one of an unknown number does.
using OscAction = bool (*)(Terminal &terminal, ByteSpan data);

// OSC Ps ; Pt ST, by its number Ps.
struct OscRoute {
    int64_t code;
    std::string_view name;
    OscAction action;
};

// The rows, by ascending number.
std::span<const OscRoute> oscRouteTable();
// The row of a number; none sends the OSC to the fallback (after the handlers a host registered,
// which come first).
const OscRoute *findOscRoute(int64_t code);

} // namespace kestrix
