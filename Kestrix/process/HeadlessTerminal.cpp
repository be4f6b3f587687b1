/*
 * Binds a Terminal to a LocalProcess with no view. The child's output goes to the terminal's
 * parser, and the terminal's replies go back to the child through sendBytes. The child's end goes
 * to the owner's handler. Bitmaps collect in images_, which is trimmed from the front by count and
 * byte budget. Requests that need a window, a cell size or the clipboard get no answer.
 */
#include "Kestrix/process/HeadlessTerminal.h"

#include <algorithm>

namespace kestrix {

namespace {

unsigned short windowDimension(int64_t value)
{
    // Clamps to winsize's unsigned short range: -3 gives 0, and 70000 gives 65535.
    return static_cast<unsigned short>(std::clamp<int64_t>(value, 0, 0xFFFF));
}

} // namespace

HeadlessTerminal::HeadlessTerminal(TerminalOptions options, TaskQueue &queue, EndHandler onEnd,
                                   bool queueIsMain)
    : terminal_(std::make_unique<Terminal>(this, std::move(options), &queue))
    , process_(std::make_unique<LocalProcess>(this, queue, queueIsMain))
    , onEnd_(std::move(onEnd))
{
    // The child is a program on this machine, which may hand over its images as local files.
    terminal_->setAllowsKittyLocalMedia(true);
}

HeadlessTerminal::~HeadlessTerminal()
{
    // The process goes first: its release ends its lifeline and joins its threads, so nothing is
    // delivered into the terminal afterwards.
    process_.reset();
    // The terminal is released after this body, so from here on it calls nothing back on this
    // object.
    terminal_->setDelegate(nullptr);
}

void HeadlessTerminal::sendBytes(std::span<const uint8_t> bytes)
{
    // process_ is null after setProcess(nullptr). A child that no longer runs is refused inside
    // send, whose result is ignored here.
    if (process_) {
        process_->send(bytes);
    }
}

void HeadlessTerminal::sendString(std::string_view text)
{
    sendBytes({reinterpret_cast<const uint8_t *>(text.data()), text.size()});
}

void HeadlessTerminal::setScrollback(std::optional<int64_t> lines)
{
    terminal_->setScrollbackLines(lines);
}

void HeadlessTerminal::processDidExit(LocalProcess &, std::optional<int32_t> exitCode)
{
    if (onEnd_) {
        onEnd_(exitCode);
    }
}

void HeadlessTerminal::processDidReceive(LocalProcess &, std::span<const uint8_t> bytes)
{
    terminal_->parser().parse(bytes);
}

winsize HeadlessTerminal::processWindowSize(LocalProcess &)
{
    // Rows come before columns, as winsize orders them; the pixel fields are fixed at 16.
    return winsize{windowDimension(terminal_->rows()), windowDimension(terminal_->cols()), 16, 16};
}

void HeadlessTerminal::terminalSendToHost(Terminal &, std::span<const uint8_t> data)
{
    sendBytes(data);
}

void HeadlessTerminal::terminalCurrentDirectoryDidChange(Terminal &source)
{
    dir_ = source.hostCurrentDirectory();
}

void HeadlessTerminal::terminalBitmapImage(Terminal &, const SharedBytes &pixels, int64_t width,
                                           int64_t height)
{
    // Copies the pixels into a vector of the image's own.
    images_.push_back({std::vector<uint8_t>(pixels.bytes.begin(), pixels.bytes.end()), width, height});
    dropOldestImagesBeyondLimits();
}

void HeadlessTerminal::dropOldestImagesBeyondLimits()
{
    // A child can send images without end; keep the newest within the terminal's image budget.
    const auto byteLimit =
        static_cast<uint64_t>(std::max<int64_t>(terminal_->options().kittyImageCacheLimitBytes, 0));
    // A negative budget counts as 0, so images are then dropped until none with bytes is left.
    uint64_t total = 0;
    for (const Image &image : images_) {
        total += image.bytes.size();
    }
    size_t dropped = 0;
    // Counts the oldest images to drop while too many remain or the bytes exceed the budget. With
    // a 10 MB budget and three 4 MB images (12 MB in all), only the first goes, which leaves 8 MB.
    while (dropped < images_.size() && (images_.size() - dropped > maximumImageCount || total > byteLimit)) {
        total -= images_[dropped].bytes.size();
        ++dropped;
    }
    // Removes the whole dropped prefix in one erase rather than one erase per image.
    images_.erase(images_.begin(), images_.begin() + static_cast<std::ptrdiff_t>(dropped));
}

bool HeadlessTerminal::terminalAllowsHostQueries(Terminal &)
{
    return true;
}

std::optional<std::vector<uint8_t>> HeadlessTerminal::terminalWindowRequest(Terminal &,
                                                                            const WindowManipulationCommand &)
{
    // There is no window, so every window request goes unanswered.
    return std::nullopt;
}

std::optional<CellPixelSize> HeadlessTerminal::terminalCellPixelSize(Terminal &)
{
    return std::nullopt;
}

std::optional<std::vector<uint8_t>> HeadlessTerminal::terminalReadClipboard(Terminal &)
{
    return std::nullopt;
}

} // namespace kestrix
