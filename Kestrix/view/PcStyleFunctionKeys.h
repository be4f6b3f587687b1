#pragma once

#include "Kestrix/view/PlatformKeyEvent.h"

#include <optional>
#include <string>

namespace kestrix {

// xterm's PC-style function keys in the legacy encoding: the cursor keys, Home, End and Begin,
// Insert, Delete, Page Up, Page Down, F1 to F12 and Menu (the VT220's Do). Alone each keeps its
// VT220 sequence; held with modifiers it carries them as a parameter, so a program tells Shift+F3
// from F3.
struct PcStyleFunctionKeys {
    // The bytes of a function-key character held with `modifiers`; absent for a key outside the set.
    static std::optional<std::string> bytes(char32_t key, KeyModifierFlags modifiers, bool applicationCursor);
    // 1 + Shift 1 + Alt 2 + Control 4 + Meta 8, the Super key standing in for Meta; 1 means none.
    static int modifierParameter(KeyModifierFlags modifiers);
};

} // namespace kestrix
