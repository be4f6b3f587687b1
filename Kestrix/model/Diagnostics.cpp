/*
 * Makes host-supplied text safe to print on a terminal and prints it as whole lines.
 * escapedForDiagnostic walks the bytes: printable ASCII is copied with backslashes doubled, longer
 * UTF-8 sequences are kept only when they decode to a scalar above U+009F, and everything else
 * becomes \xHH per byte through appendEscaped. printDiagnostic and fatalError both print through
 * it, and fatalError then writes the same text to standard error and aborts.
 */
#include "Kestrix/model/Diagnostics.h"

#include "Kestrix/model/Utf8.h"

#include <cstdio>
#include <cstdlib>

namespace kestrix {
namespace {

void appendEscaped(std::string &out, std::string_view bytes)
{
    constexpr char hexDigits[] = "0123456789ABCDEF";
    for (const char each : bytes) {
        const auto byte = static_cast<uint8_t>(each);
        out += "\\x";
        // High nibble first, so the byte 0x1B is written as \x1B.
        out += hexDigits[byte >> 4];
        out += hexDigits[byte & 0xF];
    }
}

} // namespace

std::string escapedForDiagnostic(std::string_view text)
{
    const auto *bytes = reinterpret_cast<const uint8_t *>(text.data());
    std::string escaped;
    // Only a lower bound: each escaped byte takes four characters.
    escaped.reserve(text.size());
    size_t i = 0;
    while (i < text.size()) {
        const uint8_t byte = bytes[i];
        if (byte >= 0x20 && byte < 0x7F) {
            escaped += static_cast<char>(byte);
            if (byte == '\\') {
                escaped += '\\';
            }
            ++i;
            continue;
        }
        // Any other byte is escaped alone and the loop moves one byte on.
        size_t length = 1;
        bool printable = false;
        if (utf8::sequenceLengths[byte] > 1) {
            const utf8::Decoded decoded = utf8::decode(bytes + i, text.size() - i);
            length = decoded.length;
            // U+0080 to U+009F are the C1 controls, which some terminals obey in UTF-8 as well.
            printable = decoded.kind == utf8::Decoded::Kind::scalar && decoded.scalar > 0x9F;
        }
        if (printable) {
            escaped.append(text.substr(i, length));
        } else {
            // Each byte of the rejected sequence is written as its own \xHH.
            appendEscaped(escaped, text.substr(i, length));
        }
        i += length;
    }
    return escaped;
}

void printDiagnostic(std::string_view text)
{
    const std::string message = escapedForDiagnostic(text);
    // Held across the writes so a line stays whole when a reader thread prints at the same time.
    flockfile(stdout);
    std::fwrite(message.data(), 1, message.size(), stdout);
    std::fputc('\n', stdout);
    std::fflush(stdout);
    funlockfile(stdout);
}

[[noreturn]] void fatalError(std::string_view text)
{
    printDiagnostic(text);
    // Escaped a second time because printDiagnostic keeps its escaped copy to itself.
    const std::string message = escapedForDiagnostic(text);
    std::fwrite(message.data(), 1, message.size(), stderr);
    std::fputc('\n', stderr);
    std::fflush(stderr);
    std::abort();
}

} // namespace kestrix
