#pragma once

#include "Kestrix/view/PlatformKeyEvent.h"

#include <optional>
#include <string>

namespace kestrix {

// The numeric keypad in application mode (DECKPAM), as xterm sends it: Enter, the operators and
// the keys that type digits become SS3 sequences while Num Lock is off. Num Lock on keeps the
// keypad numeric, and its cursor and editing keys stay what they are off the keypad.
struct ApplicationKeypad {
    // The SS3 sequence of a keypad key; absent for any other key, or while Num Lock is on.
    static std::optional<std::string> bytes(const PlatformKeyEvent &event);
};

} // namespace kestrix
