// Colour commands: palette entries (OSC 4 and 104) and the dynamic foreground, background and
// cursor colours (OSC 10, 11 and 12).

#include "Kestrix/core/OscText.h"
#include "Kestrix/core/Terminal.h"
#include "Kestrix/core/TerminalDelegate.h"

#include <algorithm>
#include <optional>

namespace kestrix {

namespace {

// This is the number of entries in ansiColors_ and defaultAnsiColors_, and it bounds every palette
// index below.
constexpr int64_t paletteSize = 256;

// The palette entry that the text names: digits only, within the palette. Anything else names
// no entry (it is not read as entry 0 or as its leading digits).
std::optional<size_t> paletteIndex(std::string_view text)
{
    if (text.empty()) {
        return std::nullopt;
    }
    int64_t index = 0;
    for (char c : text) {
        if (c < '0' || c > '9') {
            return std::nullopt;
        }
        // Saturates just past the palette.
        index = std::min<int64_t>(index * 10 + (c - '0'), paletteSize);
    }
    // Saturation keeps long digit strings from overflowing: "300" reaches 256 and is rejected,
    // while "0255" names entry 255.
    if (index >= paletteSize) {
        return std::nullopt;
    }
    return static_cast<size_t>(index);
}

enum class DynamicTarget { foreground, background, cursor };

} // namespace

void Terminal::oscChangeOrQueryColorIndex(ByteSpan data)
{
    // The view is narrowed after each pair, so the loop reads the pairs left to right.
    std::string_view text = osctext::asText(data);
    // Pairs of index ";" colour, separated by ";".
    while (true) {
        const size_t indexEnd = text.find(';');
        if (indexEnd == std::string_view::npos) {
            return;
        }
        // A bad index ends the command, and the pairs before it stay applied.
        const std::optional<size_t> index = paletteIndex(text.substr(0, indexEnd));
        if (!index) {
            return;
        }
        const std::string_view rest = text.substr(indexEnd + 1);
        const size_t specEnd = rest.find(';');
        // When specEnd is npos, the colour runs to the end of the text.
        const std::string_view spec = rest.substr(0, specEnd);
        const size_t entry = *index;
        // A query answers for its own entry and does not stop the pairs after it; "1;?;2;#ff0000"
        // replies for entry 1, then sets entry 2.
        if (spec.starts_with('?')) {
            sendOscReply("4;" + std::to_string(entry) + ";" + ansiColors_[entry].formatAsXtermRgb());
        } else if (const std::optional<Color> color = Color::parseColor(spec)) {
            ansiColors_[entry] = *color;
            if (tdel_ != nullptr) {
                tdel_->terminalPaletteDidChange(*this, static_cast<int64_t>(entry));
            }
        }
        if (specEnd == std::string_view::npos) {
            return;
        }
        text = rest.substr(specEnd + 1);
    }
}

void Terminal::resetPaletteToDefaults()
{
    // The delegate gets nullopt instead of an index, as one notice for the whole palette.
    ansiColors_ = defaultAnsiColors_;
    if (tdel_ != nullptr) {
        tdel_->terminalPaletteDidChange(*this, std::nullopt);
    }
}

void Terminal::oscResetColors(ByteSpan data)
{
    // An empty request resets every entry; a request with text resets only the entries it names.
    if (data.empty()) {
        resetPaletteToDefaults();
        return;
    }
    const std::string_view text = osctext::asText(data);
    // Any non-ASCII byte makes the whole request do nothing.
    if (!osctext::isAscii(text)) {
        return;
    }
    for (std::string_view piece : osctext::split(text, ';', false)) {
        // A piece that is no number names entry 0, as hosts that send "104;foo" expect.
        const int64_t index = osctext::parseDecimal(piece).value_or(0);
        // An index outside the palette is skipped without a notice, so "300" changes nothing while
        // the other pieces still apply.
        if (index < 0 || index >= paletteSize) {
            continue;
        }
        const auto entry = static_cast<size_t>(index);
        ansiColors_[entry] = defaultAnsiColors_[entry];
        if (tdel_ != nullptr) {
            tdel_->terminalPaletteDidChange(*this, index);
        }
    }
}

void Terminal::oscDynamicColor(ByteSpan data, int64_t code)
{
    const std::vector<std::string_view> pieces = osctext::split(osctext::asText(data), ';', false);
    for (size_t k = 0; k < pieces.size(); ++k) {
        // code is the first target, and each later piece moves one target on; code 0 with "?;?"
        // queries the foreground and then the background, and pieces past the cursor end the loop.
        const int64_t target = code + static_cast<int64_t>(k);
        if (target < 0 || target > 2) {
            break;
        }
        const auto which = static_cast<DynamicTarget>(target);
        const std::string_view piece = pieces[k];
        if (piece.starts_with('?')) {
            // The delegate's colours take precedence over the stored ones when there is a
            // delegate.
            const TerminalColors current = tdel_ != nullptr
                                               ? tdel_->terminalCurrentColors(*this)
                                               : TerminalColors{foregroundColor_, backgroundColor_};
            // Without a cursor colour of its own, the cursor reports the current foreground.
            const Color &reported = which == DynamicTarget::foreground ? current.foreground
                                    : which == DynamicTarget::background
                                        ? current.background
                                        : cursorColor_.value_or(current.foreground);
            // For example, target 1 replies as "11;" followed by the colour in xterm rgb form.
            sendOscReply(std::to_string(10 + target) + ";" + reported.formatAsXtermRgb());
            continue;
        }
        const std::optional<Color> color = Color::parseColor(piece);
        // A piece that does not parse is skipped, and later pieces still go to their own targets.
        if (!color) {
            continue;
        }
        // The properties tell the delegate themselves: one notice per change.
        switch (which) {
        case DynamicTarget::foreground:
            setForegroundColor(*color);
            break;
        case DynamicTarget::background:
            setBackgroundColor(*color);
            break;
        case DynamicTarget::cursor:
            setCursorColor(*color);
            break;
        }
    }
}

} // namespace kestrix
