#pragma once

#include "Kestrix/view/PlatformKeyEvent.h"

#include <optional>
#include <string>

namespace kestrix {

// The numeric keypad in application mode (DECKPAM), as xterm sends it: while Num Lock is off,
// Enter, the operators and the digit keys (Home, the arrows and the rest without Num Lock) become
// SS3 sequences. Num Lock on keeps the keypad numeric.
struct ApplicationKeypad {
    // The SS3 sequence of a keypad key; absent for any other key, or while Num Lock is on.
    static std::optional<std::string> bytes(const PlatformKeyEvent &event);
};

} // namespace kestrix
