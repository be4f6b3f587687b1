#pragma once

// The DEC private modes as one table (TerminalModes.cpp): for each mode, what DECSET and DECRST do
// and what DECRQM answers, so set, reset and the request can never disagree on which modes exist.
// Internal to the engine; the tests walk the rows.

#include <cstdint>
#include <span>
#include <string_view>

namespace kestrix {

class Terminal;

// What DECSET (`on`) or DECRST does to a mode the row takes on that side.
using DecModeChange = void (*)(Terminal &terminal, bool on);
// What DECRQM answers for the mode: 1 set, 2 reset, 3 permanently set, 4 permanently reset, or 0
// not recognised.
using DecModeReport = int (*)(const Terminal &terminal);

// Which of DECSET and DECRST the terminal takes for a mode; the other is logged as unhandled.
enum class DecModeSides : uint8_t { both, setOnly, resetOnly, neither };

struct DecPrivateMode {
    int64_t number;
    // The mode's mnemonic, or what it is when it has none.
    std::string_view name;
    DecModeSides sides;
    // Null: a side the row takes does nothing (the mode is accepted and ignored).
    DecModeChange change;
    DecModeReport report;

    bool takes(bool on) const
    {
        return sides == DecModeSides::both || sides == (on ? DecModeSides::setOnly : DecModeSides::resetOnly);
    }
};

// The rows, by ascending number.
std::span<const DecPrivateMode> decPrivateModeTable();
// The row of a mode; none for a mode the terminal does not know.
const DecPrivateMode *findDecPrivateMode(int64_t number);

} // namespace kestrix
