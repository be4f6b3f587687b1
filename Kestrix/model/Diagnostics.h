#pragma once

#include <string>
#include <string_view>

namespace kestrix {

// `text` fit to print on the terminal the program was started from, whatever a host put in it: C0
// controls, DEL, C1 controls (single bytes or UTF-8) and bytes that are not UTF-8 are written as
// \xHH, and a backslash is doubled so an escape always reads as one. Other text stays as it is.
std::string escapedForDiagnostic(std::string_view text);

// Prints one line of engine diagnostics to standard output and flushes it; a line printed from
// another thread at the same time stays whole. Control characters in it are escaped.
void printDiagnostic(std::string_view message);

// Internal consistency failure: prints the message (to standard output like every engine diagnostic,
// and to standard error so it survives in crash logs) and stops the process.
[[noreturn]] void fatalError(std::string_view message);

} // namespace kestrix
