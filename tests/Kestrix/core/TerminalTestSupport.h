/*
 * Helpers shared by the terminal tests: a delegate that records the terminal's notices, a builder
 * for options of a given size, and functions that turn screen rows into strings. RecordingDelegate
 * only appends to or counts its public fields, which a test reads after feeding the terminal; it
 * calls back into the terminal only when storeBackgroundBack is set. The row helpers map cell
 * codes to text through the terminal's own stringForCellCode, so interned clusters show their full
 * text.
 */
#pragma once

#include "Kestrix/core/Terminal.h"
#include "Kestrix/core/TerminalDelegate.h"

#include <optional>
#include <string>
#include <vector>

namespace kestrix::testing {

// A delegate that records the notices a test looks at.
class RecordingDelegate : public TerminalDelegate {
public:
    void terminalTitleDidChange(Terminal &, const std::string &title) override { titles.push_back(title); }
    void terminalDidScroll(Terminal &, int64_t position) override { scrollPositions.push_back(position); }
    void terminalDidLineFeed(Terminal &) override { ++lineFeeds; }
    void terminalSynchronizedOutput(Terminal &, bool active) override
    {
        synchronizedOutput.push_back(active);
    }
    void terminalBell(Terminal &) override { ++bells; }
    void terminalPaletteDidChange(Terminal &, std::optional<int64_t> index) override
    {
        paletteChanges.push_back(index);
    }
    void terminalForegroundColorDidChange(Terminal &, Color) override { ++foregroundNotices; }
    void terminalBackgroundColorDidChange(Terminal &source, Color color) override
    {
        ++backgroundNotices;
        // Storing the colour back from inside the notice lets a test check that the terminal sends
        // no second notice for it.
        if (storeBackgroundBack) {
            source.setBackgroundColor(color);
        }
    }
    void terminalSendToHost(Terminal &, std::span<const uint8_t> data) override
    {
        // Bytes from each call are appended, so several replies run together in sent; sendCalls
        // counts the calls.
        sent.append(data.begin(), data.end());
        ++sendCalls;
    }
    void terminalRevealedCursor(Terminal &) override { ++revealed; }
    void terminalConcealedCursor(Terminal &) override { ++concealed; }

    std::vector<std::string> titles;
    std::vector<int64_t> scrollPositions;
    int lineFeeds = 0;
    std::vector<bool> synchronizedOutput;
    int bells = 0;
    std::vector<std::optional<int64_t>> paletteChanges;
    int foregroundNotices = 0;
    int backgroundNotices = 0;
    bool storeBackgroundBack = false;
    std::string sent;
    int sendCalls = 0;
    int revealed = 0;
    int concealed = 0;
};

// Only size and scrollback are set; everything else keeps the TerminalOptions defaults.
inline TerminalOptions optionsOfSize(int64_t cols, int64_t rows, int64_t scrollback = 500)
{
    TerminalOptions options;
    options.cols = cols;
    options.rows = rows;
    options.scrollback = scrollback;
    return options;
}

// The text of one viewport row, trailing blanks trimmed, clusters spelled out.
inline std::string rowText(Terminal &terminal, int64_t row)
{
    const BufferLine *line = terminal.screenLine(row);
    if (line == nullptr) {
        // A row the terminal has no line for reads as empty.
        return {};
    }
    return line->translateToString(true, 0, -1, true, [&terminal](const CharData &cell) {
        return cell.code == 0 ? std::string(" ") : terminal.stringForCellCode(cell.code);
    });
}

// The cells of one screen row, each as its character: "~" for the second half of a wide character,
// a blank for an empty cell; trailing blanks trimmed. A half without its other half shows.
inline std::string rowCells(Terminal &terminal, int64_t row)
{
    std::string text;
    for (int64_t col = 0; col < terminal.cols(); ++col) {
        const CharData cell = terminal.cellAt(col, row).value_or(CharData::nullCell);
        // A width of 0 is checked before the code, so the second half of a wide character shows as
        // "~".
        text += cell.width == 0 ? "~" : cell.code == 0 ? " " : terminal.stringForCellCode(cell.code);
    }
    // When every cell is blank, find_last_not_of returns npos and npos + 1 wraps to 0, so the
    // whole string is erased.
    text.erase(text.find_last_not_of(' ') + 1);
    return text;
}

inline std::vector<std::string> screenText(Terminal &terminal)
{
    std::vector<std::string> text;
    for (int64_t row = 0; row < terminal.rows(); ++row) {
        text.push_back(rowText(terminal, row));
    }
    return text;
}

} // namespace kestrix::testing
