/*
 * Sets up and resets a terminal's state. This covers the escape-sequence parser and its logging
 * fallbacks, a normal buffer with scrollback, an alternate buffer without it, and a palette
 * derived from the installed colours. Screen switches carry the cursor between the two buffers,
 * and a reset at the same size reuses the normal buffer's storage. Colour, mouse and focus changes
 * are forwarded to the delegate, and guard flags keep a delegate that calls a colour setter again
 * from recursing. The reading helpers map viewport rows to buffer lines through yDisp, and
 * diagnostics are escaped before printing.
 */
#include "Kestrix/core/Terminal.h"

#include "Kestrix/core/GraphemeBreaker.h"
#include "Kestrix/core/KittyGraphics.h"
#include "Kestrix/core/PrintCaches.h"
#include "Kestrix/core/TerminalDelegate.h"
#include "Kestrix/model/Diagnostics.h"

#include <algorithm>
#include <cstdio>

namespace kestrix {

Terminal::Terminal(TerminalDelegate *delegate, TerminalOptions options, TaskQueue *taskQueue)
    : options_(std::move(options))
    , tdel_(delegate)
    , taskQueue_(taskQueue)
    , heldWork_({.hold = [this] { parser_->hold(); },
                 .release = [this] { releaseInput(); },
                 .gaveUp =
                     [this] {
                         if (tdel_ != nullptr) {
                             tdel_->terminalGaveUpWork(*this);
                         }
                     },
                 .mayWriteDiagnostic = [this] { return mayWriteDiagnostic(); }},
                taskQueue)
    , kittyGraphics_(std::make_unique<KittyGraphics>(*this))
    , graphemeBreaker_(std::make_unique<GraphemeBreaker>())
    , foregroundColor_(Color::defaultForeground())
    , backgroundColor_(Color::defaultBackground())
{
    new (printCachesStorage_) PrintCaches();
    installedColors_ = Color::defaultInstalledColors();
    // The palette is built without notifying, since construction is not finished yet.
    rebuildPalette(false);

    parser_ = std::make_unique<EscapeSequenceParser>(this);
    configureParser();

    // A negative scrollback option counts as none. The alternate buffer gets no scrollback at all.
    const int64_t scrollback = std::max<int64_t>(this->options_.scrollback, 0);
    // Both buffers read this terminal's writing modes.
    normalBuffer_ = std::make_unique<Buffer>(cols_, rows_, tabStopWidth_, scrollback, writingModes_);
    // Only the normal screen is filled now. The alternate one is filled each time it is activated.
    normalBuffer_->fillViewportRows();
    altBuffer_ = std::make_unique<Buffer>(cols_, rows_, tabStopWidth_, std::nullopt, writingModes_);
    buffer_ = normalBuffer_.get();
    cc_.send8bit = false;
    installScrollCallback(*normalBuffer_);
    installScrollCallback(*altBuffer_);

    // Passing false resizes the buffers just made instead of making them again.
    resetState(false);
}

Terminal::~Terminal()
{
    // A delegate still set outlives this terminal: one that waits for the release goes on.
    dropHeldInput();
    // Clears the parser's back pointer to this terminal.
    parser_->terminal = nullptr;
}

void Terminal::installScrollCallback(Buffer &target)
{
    // The buffers belong to this terminal and never outlive it.
    target.scroll = [this](bool wrapped) { scroll(wrapped); };
}

void Terminal::configureParser()
{
    EscapeSequenceParser &p = *parser_;
    // The messages are only built when they will be printed.
    p.csiHandlerFallback = [this](ParameterSpan pars, ByteSpan collect, uint8_t finalByte) {
        if (!mayLogInfo()) {
            return;
        }
        std::string message = "Kestrix: Unknown CSI Code (collect=" + describeBytes(collect) + " code=";
        message += static_cast<char>(finalByte);
        message += " pars=" + describeParameters(pars) + ")";
        writeInfo(message);
    };
    p.escHandlerFallback = [this](ByteSpan collect, uint8_t finalByte) {
        if (!mayLogInfo()) {
            return;
        }
        std::string message = "Kestrix: Unknown ESC Code: ESC + ";
        message += static_cast<char>(finalByte);
        message += " txt=" + describeBytes(collect);
        writeInfo(message);
    };
    p.oscHandlerFallback = [this](int64_t code, ByteSpan) {
        if (mayLogInfo()) {
            writeInfo("Kestrix: Unknown OSC code: " + std::to_string(code));
        }
    };
    p.apcHandlerFallback = [this](uint8_t command, ByteSpan) {
        std::string message = "Kestrix: Unknown APC code: ";
        message += static_cast<char>(command);
        logInfo(message);
    };
    p.errorHandler = [this](ParsingState state) {
        // The description of the state object is its qualified type name.
        logInfo("Kestrix: Parsing error, state: kestrix::ParsingState");
        return state;
    };
}

// MARK: Reset and buffers

void Terminal::resetState(bool clearBuffers)
{
    // The option sizes are raised to the minimums before either buffer is touched.
    cols_ = std::max(options_.cols, MINIMUM_COLS);
    rows_ = std::max(options_.rows, MINIMUM_ROWS);
    // A full reset remakes or restarts the normal buffer and switches to it, leaving the alternate
    // content as it is. Otherwise both buffers are resized to the option size.
    if (clearBuffers) {
        makeBuffers();
        activateNormalScreen(false);
    } else {
        resizeBuffers(cols_, rows_);
    }
    // Stops across the whole width on both screens: a resize alone adds none to new columns.
    normalBuffer_->setupTabStops(-1, tabStopWidth_);
    altBuffer_->setupTabStops(-1, tabStopWidth_);

    cursorHidden_ = false;
    applicationKeypad_ = false;
    applicationCursor_ = false;
    originMode_ = false;
    writingModes_.marginMode = false;
    writingModes_.insertMode = false;
    writingModes_.wraparound = true;
    bracketedPasteMode_ = false;
    saveCursorMode_ = false;
    keyboardModeNormal_ = {};
    keyboardModeAlt_ = {};

    gCharsets_ = {};
    charset_ = gCharsets_[0];
    gcharset_ = 0;
    gLevel_ = 0;
    curAttr_ = Attribute();

    setMouseMode(MouseMode::off);
    mouseShiftCapture_ = false;

    // Margins and the scroll region are set on whichever screen is active.
    buffer_->setScrollTop(0);
    buffer_->setScrollBottom(rows_ - 1);
    buffer_->setMarginLeft(0);
    buffer_->setMarginRight(cols_ - 1);

    cc_.send8bit = false;
    conformance_ = TerminalConformance::vt500;
    allow80To132_ = true;
    xtermTitleSetUtf_ = false;
    xtermTitleSetHex_ = false;
    xtermTitleQueryUtf_ = false;
    xtermTitleQueryHex_ = false;
    hyperLinkTracking_.reset();
    cursorBlink_ = false;
    hostCurrentDirectory_.reset();
    lineFeedMode_ = options_.convertEol;
}

void Terminal::makeBuffers()
{
    const int64_t scrollback = std::max<int64_t>(options_.scrollback, 0);
    // Fast path: a reset at the size the buffer has (RIS, a host's hard reset). It starts afresh in
    // the memory and with the lines it has, instead of a new buffer writing every cell of a screen.
    if (normalBuffer_->cols() == cols_ && normalBuffer_->rows() == rows_) {
        normalBuffer_->startAfresh(tabStopWidth_, scrollback);
        return;
    }
    // If the alternate screen is active, buffer_ keeps pointing at it after the normal buffer is
    // replaced.
    const bool wasActive = buffer_ == normalBuffer_.get();
    std::optional<Buffer::LineMemory> memory = normalBuffer_->releaseLineMemory();
    // Example: at 80 columns, a reset to 100 parks the 80-column memory for later and takes what
    // an earlier switch left, but only if that is 100 columns wide. A later reset back to 80 then
    // finds the parked 80-column memory.
    if (memory && memory->cols() != cols_) {
        // Kept for a switch back; what an earlier switch kept serves if it has this width.
        std::swap(memory, previousWidthLineMemory_);
        if (memory && memory->cols() != cols_) {
            memory.reset();
        }
    }
    normalBuffer_ = memory ? std::make_unique<Buffer>(cols_, rows_, tabStopWidth_, scrollback, writingModes_,
                                                      std::move(*memory))
                           : std::make_unique<Buffer>(cols_, rows_, tabStopWidth_, scrollback, writingModes_);
    // A new buffer needs its own scroll callback; the old one went away with the buffer it was set
    // on.
    installScrollCallback(*normalBuffer_);
    normalBuffer_->fillViewportRows();
    normalBuffer_->setupTabStops(-1, tabStopWidth_);
    if (wasActive) {
        buffer_ = normalBuffer_.get();
    }
}

void Terminal::resizeBuffers(int64_t newCols, int64_t newRows)
{
    Buffer &normal = *normalBuffer_;
    // The saved cursor row keeps its distance from the cursor across the reflow. Example: savedY
    // 10 and y 20 give -10, so a y of 15 afterwards puts savedY at 5, clamped to the new rows.
    const int64_t savedDistance = normal.savedY - normal.y();
    normal.resize(newCols, newRows);
    normal.savedY = std::clamp<int64_t>(normal.y() + savedDistance, 0, newRows - 1);
    altBuffer_->resize(newCols, newRows);
    // Reflow moves lines: the placement records follow their stripes.
    if (buffer_ == &normal && normal.hasLinesWithImages()) {
        kittyGraphics_->syncPlacementsAfterScroll();
    }
}

void Terminal::activateNormalScreen(bool clearAlternate)
{
    const bool switching = buffer_ != normalBuffer_.get();
    // The cursor moves over from the alternate screen only on an actual switch.
    if (switching) {
        normalBuffer_->setX(altBuffer_->x());
        normalBuffer_->setY(altBuffer_->y());
    }
    if (clearAlternate) {
        // Placements are dropped before the alternate buffer is cleared.
        kittyGraphics_->dropOrphanedPlacements(*altBuffer_);
        altBuffer_->clear();
    }
    buffer_ = normalBuffer_.get();
}

void Terminal::activateAlternateScreen(std::optional<Attribute> fillAttribute)
{
    // Already on the alternate screen: nothing changes, so its content and cursor stay.
    if (buffer_ == altBuffer_.get()) {
        return;
    }
    altBuffer_->setX(normalBuffer_->x());
    altBuffer_->setY(normalBuffer_->y());
    altBuffer_->fillViewportRows(fillAttribute);
    buffer_ = altBuffer_.get();
    kittyGraphics_->dropOrphanedPlacements(*altBuffer_);
}

// MARK: Palette and colours

void Terminal::rebuildPalette(bool notify)
{
    const Ansi256PaletteStrategy strategy = options_.ansi256PaletteStrategy;
    // The xterm palette depends only on the installed colours. The Lab palettes also use the
    // current background and foreground, so changing those can change them.
    defaultAnsiColors_ = strategy == Ansi256PaletteStrategy::xterm
                             ? makeXtermPalette(installedColors_)
                             : makeLabPalette(installedColors_, backgroundColor_, foregroundColor_,
                                              strategy == Ansi256PaletteStrategy::base16LabHarmonious);
    // Resets the working palette to the freshly built defaults.
    ansiColors_ = defaultAnsiColors_;
    if (notify && tdel_ != nullptr) {
        tdel_->terminalPaletteDidChange(*this, std::nullopt);
    }
}

void Terminal::setBasePalette(std::span<const Color> colors)
{
    // Anything other than exactly sixteen colours is ignored.
    if (colors.size() != 16) {
        return;
    }
    installedColors_.assign(colors.begin(), colors.end());
    rebuildPalette(false);
}

void Terminal::setPaletteStrategy(Ansi256PaletteStrategy strategy)
{
    // Picking the current strategy again neither rebuilds nor notifies.
    if (strategy == options_.ansi256PaletteStrategy) {
        return;
    }
    options_.ansi256PaletteStrategy = strategy;
    rebuildPalette(true);
}

namespace {

// Sets a re-entrancy guard for the length of a notice.
class GuardFlag {
public:
    explicit GuardFlag(bool &flag)
        : flag_(flag)
    {
        flag_ = true;
    }
    ~GuardFlag() { flag_ = false; }
    GuardFlag(const GuardFlag &) = delete;
    GuardFlag &operator=(const GuardFlag &) = delete;

private:
    bool &flag_;
};

// Numbers as decimals in brackets: [27, 91].
template <typename Number> std::string decimalList(std::span<const Number> numbers)
{
    std::string text = "[";
    for (size_t i = 0; i < numbers.size(); ++i) {
        if (i > 0) {
            text += ", ";
        }
        text += std::to_string(numbers[i]);
    }
    return text + "]";
}

} // namespace

void Terminal::setForegroundColor(Color color)
{
    foregroundColor_ = color;
    // The colour is stored even during a re-entrant call, but only the outermost call notifies and
    // rebuilds. The rebuild runs after the guard is released. Only the Lab strategies are rebuilt,
    // because only they depend on this colour.
    if (settingFgColor_) {
        return;
    }
    {
        GuardFlag guard(settingFgColor_);
        if (tdel_ != nullptr) {
            tdel_->terminalForegroundColorDidChange(*this, color);
        }
    }
    if (options_.ansi256PaletteStrategy != Ansi256PaletteStrategy::xterm) {
        rebuildPalette(true);
    }
}

void Terminal::setBackgroundColor(Color color)
{
    backgroundColor_ = color;
    if (settingBgColor_) {
        return;
    }
    {
        GuardFlag guard(settingBgColor_);
        if (tdel_ != nullptr) {
            tdel_->terminalBackgroundColorDidChange(*this, color);
        }
    }
    if (options_.ansi256PaletteStrategy != Ansi256PaletteStrategy::xterm) {
        rebuildPalette(true);
    }
}

void Terminal::setCursorColor(std::optional<Color> color)
{
    cursorColor_ = color;
    if (settingCursorColor_) {
        return;
    }
    // The cursor colour plays no part in the palette, so the guarded notice is all that follows.
    GuardFlag guard(settingCursorColor_);
    if (tdel_ != nullptr) {
        tdel_->terminalCursorColorDidChange(*this, color);
    }
}

void Terminal::setMouseMode(MouseMode mode)
{
    mouseMode_ = mode;
    if (tdel_ != nullptr) {
        tdel_->terminalMouseModeDidChange(*this);
    }
}

void Terminal::setFocused(bool focused)
{
    // The state is recorded even when focus reports are off, so a later report reflects it.
    reportedFocusState_ = focused;
    if (sendFocus_) {
        sendFocusReport();
    }
}

void Terminal::sendFocusReport()
{
    if (tdel_ == nullptr) {
        return;
    }
    const uint8_t last = reportedFocusState_ ? 'I' : 'O';
    // In 8-bit mode, the single byte 0x9B stands in for ESC followed by '['.
    if (cc_.send8bit) {
        const uint8_t report[] = {0x9B, last};
        tdel_->terminalSendToHost(*this, report);
    } else {
        const uint8_t report[] = {0x1B, '[', last};
        tdel_->terminalSendToHost(*this, report);
    }
}

// MARK: Reading

const BufferLine *Terminal::screenLine(int64_t row)
{
    if (row < 0 || row >= rows_) {
        return nullptr;
    }
    const int64_t index = row + buffer_->yDisp();
    if (index >= buffer_->lines().count()) {
        return nullptr;
    }
    return &buffer_->lines()[index];
}

const BufferLine *Terminal::scrollInvariantLine(int64_t row)
{
    // Indexes the lines directly, from the top of scrollback, ignoring yDisp.
    if (row < 0 || row >= buffer_->lines().count()) {
        return nullptr;
    }
    return &buffer_->lines()[row];
}

std::optional<CharData> Terminal::cellAt(int64_t col, int64_t row)
{
    const BufferLine *line = screenLine(row);
    if (line == nullptr || col < 0 || col >= cols_) {
        return std::nullopt;
    }
    return (*line)[col];
}

std::optional<std::string> Terminal::characterAt(int64_t col, int64_t row)
{
    const std::optional<CharData> cell = cellAt(col, row);
    if (!cell) {
        return std::nullopt;
    }
    return stringForCellCode(cell->code);
}

Attribute Terminal::blankAttribute() const
{
    // Only the current colours carry over; every other attribute stays at its default.
    Attribute attribute;
    attribute.fg = curAttr_.fg;
    attribute.bg = curAttr_.bg;
    return attribute;
}

CharData Terminal::eraseCell() const
{
    CharData cell;
    cell.attribute = eraseAttr();
    return cell;
}

// MARK: Diagnostics

void Terminal::logInfo(std::string_view message) const
{
    if (mayLogInfo()) {
        writeInfo(message);
    }
}

void Terminal::writeInfo(std::string_view message)
{
    // Messages carry bytes the host chose (an unknown request, its intermediates).
    const std::string escaped = escapedForDiagnostic(message);
    // The length is passed explicitly, so the text needs no terminating null and may contain null
    // bytes.
    std::printf("Info: %.*s\n", static_cast<int>(escaped.size()), escaped.data());
}

std::string Terminal::describeBytes(ByteSpan bytes)
{
    return decimalList(bytes);
}

std::string Terminal::describeParameters(ParameterSpan pars)
{
    return decimalList(pars);
}

} // namespace kestrix
