/*
 * A test delegate that records what the terminal tells or asks its host, plus helpers that build
 * options and OSC input. Each callback appends its argument to a public vector or bumps a counter,
 * so a test feeds bytes and then compares those members. Three public inputs, `allowsHostQueries`,
 * `currentColors` and `clipboard`, decide what the query callbacks answer. The three colour
 * callbacks record and then also call the base `TerminalDelegate` handler, so its default work
 * still runs.
 */
#pragma once

#include "Kestrix/core/Terminal.h"
#include "Kestrix/core/TerminalDelegate.h"

#include <optional>
#include <string>
#include <vector>

namespace kestrix::testing {

// A delegate that records what the operating-system commands tell or ask their host.
class OscDelegate : public TerminalDelegate {
public:
    // One recorded inline image; the bytes are copied out of the `SharedBytes`, so the record
    // keeps its own data after the call returns.
    struct InlineImage {
        std::vector<uint8_t> data;
        ImageSizeRequest width;
        ImageSizeRequest height;
        bool preserveAspectRatio = false;
    };

    void terminalSendToHost(Terminal &, std::span<const uint8_t> data) override
    {
        // Each call becomes one `std::string` of raw bytes, so a test can compare it with a
        // literal escape sequence; a reply sent over several calls shows up as several entries.
        replies.emplace_back(data.begin(), data.end());
    }
    // Defaults to true, so a test of refused queries must set `allowsHostQueries` to false before
    // feeding input.
    bool terminalAllowsHostQueries(Terminal &) override { return allowsHostQueries; }
    void terminalCurrentDirectoryDidChange(Terminal &) override { ++directoryNotices; }
    void terminalCurrentDocumentDidChange(Terminal &) override { ++documentNotices; }
    void terminalPaletteDidChange(Terminal &, std::optional<int64_t> index) override
    {
        // The index is stored exactly as given, `std::nullopt` included, so a test can tell a
        // change to one entry from one without an index.
        paletteChanges.push_back(index);
    }
    void terminalForegroundColorDidChange(Terminal &source, Color color) override
    {
        foregroundNotices.push_back(color);
        TerminalDelegate::terminalForegroundColorDidChange(source, color);
    }
    void terminalBackgroundColorDidChange(Terminal &source, Color color) override
    {
        backgroundNotices.push_back(color);
        TerminalDelegate::terminalBackgroundColorDidChange(source, color);
    }
    void terminalCursorColorDidChange(Terminal &source, std::optional<Color> color) override
    {
        cursorNotices.push_back(color);
        TerminalDelegate::terminalCursorColorDidChange(source, color);
    }
    TerminalColors terminalCurrentColors(Terminal &source) override
    {
        // With `currentColors` unset the base answer is returned; setting it fixes the colours a
        // colour query reports.
        return currentColors ? *currentColors : TerminalDelegate::terminalCurrentColors(source);
    }
    void terminalExtendedCommand(Terminal &, std::span<const uint8_t> payload) override
    {
        extendedCommands.emplace_back(payload.begin(), payload.end());
    }
    void terminalCopyToClipboard(Terminal &, std::span<const uint8_t> data) override
    {
        copied.emplace_back(data.begin(), data.end());
    }
    // Returns whatever the test put in `clipboard`; it stays `std::nullopt` unless a test sets it.
    std::optional<std::vector<uint8_t>> terminalReadClipboard(Terminal &) override { return clipboard; }
    void terminalDesktopNotification(Terminal &, const std::string &title, const std::string &body) override
    {
        notifications.emplace_back(title, body);
    }
    void terminalProgressDidChange(Terminal &, const ProgressReport &report) override
    {
        progressReports.push_back(report);
    }
    void terminalInlineImage(Terminal &, const SharedBytes &data, ImageSizeRequest width,
                             ImageSizeRequest height, bool preserveAspectRatio) override
    {
        images.push_back({{data.bytes.begin(), data.bytes.end()}, width, height, preserveAspectRatio});
    }

    // Inputs a test sets before feeding bytes; the members after them are outputs the callbacks
    // fill.
    bool allowsHostQueries = true;
    std::optional<TerminalColors> currentColors;
    std::optional<std::vector<uint8_t>> clipboard;

    std::vector<std::string> replies;
    int directoryNotices = 0;
    int documentNotices = 0;
    std::vector<std::optional<int64_t>> paletteChanges;
    std::vector<Color> foregroundNotices;
    std::vector<Color> backgroundNotices;
    std::vector<std::optional<Color>> cursorNotices;
    std::vector<std::string> extendedCommands;
    std::vector<std::string> copied;
    std::vector<std::pair<std::string, std::string>> notifications;
    std::vector<ProgressReport> progressReports;
    std::vector<InlineImage> images;
};

// The palette strategy that leaves the palette alone when the colours change, so palette notices
// come only from the commands under test.
inline TerminalOptions xtermPaletteOptions(int64_t cols = 80, int64_t rows = 25)
{
    // Defaults give an 80 x 25 screen; only the palette strategy differs from default options.
    TerminalOptions options;
    options.cols = cols;
    options.rows = rows;
    options.ansi256PaletteStrategy = Ansi256PaletteStrategy::xterm;
    return options;
}

// Turns an OSC body into the bytes a host sends, ended by BEL or ST.
inline std::string oscBel(const std::string &body)
{
    // ESC ] opens the OSC and BEL (0x07) ends it; oscBel("0;t") gives ESC ] 0;t BEL.
    return "\x1b]" + body + "\x07";
}

inline std::string oscSt(const std::string &body)
{
    // Same body ended by ST, the two bytes ESC and backslash, so a test can check both terminators
    // give the same result.
    return "\x1b]" + body + "\x1b\\";
}

} // namespace kestrix::testing
