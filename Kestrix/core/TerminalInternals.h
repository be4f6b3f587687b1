#pragma once

// What the engine's own code shares of Terminal and hosts must not call. Terminal keeps its
// control-function handlers, the print entry, the reply path and the like private, and befriends
// the engine code that reaches them: EscapeSequenceParser, ControlFunctionDispatch (the route tables
// of EscapeSequenceDispatch.cpp), KittyGraphics, and TerminalInternals below. Only engine .cpp files
// and tests include this header; the view and the app see none of it.

#include "Kestrix/core/Terminal.h"

#include <initializer_list>
#include <string_view>

namespace kestrix {

// The dispatch's route tables and the row actions that call the handlers; defined in
// EscapeSequenceDispatch.cpp.
struct ControlFunctionDispatch;

// The narrow way in for tests (and any engine file that is no friend of its own) to what they check
// directly: the reply path and the keyboard protocol's CSI u shapes.
struct TerminalInternals {
    static void sendReply(Terminal &terminal, std::initializer_list<Terminal::ReplyItem> items)
    {
        terminal.sendReply(items);
    }
    static void sendReply(Terminal &terminal, std::string_view text) { terminal.sendReply(text); }
    static std::string_view csi(const Terminal &terminal) { return terminal.csi(); }
    static std::string_view dcs(const Terminal &terminal) { return terminal.dcs(); }
    static std::string_view osc(const Terminal &terminal) { return terminal.osc(); }
    static std::string_view st(const Terminal &terminal) { return terminal.st(); }
    static bool kittyKeyboardCsiU(Terminal &terminal, ParameterSpan pars, ByteSpan collect)
    {
        return terminal.kittyKeyboardCsiU(pars, collect);
    }
};

} // namespace kestrix
