#pragma once

#include "Kestrix/core/CC.h"
#include "Kestrix/core/DiagnosticLimiter.h"
#include "Kestrix/core/EscapeSequenceParser.h"
#include "Kestrix/core/HeldWork.h"
#include "Kestrix/core/KittyKeyboardFlags.h"
#include "Kestrix/core/Lifeline.h"
#include "Kestrix/core/LinkMatch.h"
#include "Kestrix/core/MarkedLetterCodes.h"
#include "Kestrix/core/ProgressReport.h"
#include "Kestrix/core/TaskQueue.h"
#include "Kestrix/core/TerminalOptions.h"
#include "Kestrix/core/WindowManipulationCommand.h"
#include "Kestrix/graphics/DcsHandler.h"
#include "Kestrix/graphics/ImageSizeRequest.h"
#include "Kestrix/model/Ansi256PaletteStrategy.h"
#include "Kestrix/model/Attribute.h"
#include "Kestrix/model/Buffer.h"
#include "Kestrix/model/BufferLine.h"
#include "Kestrix/model/CharData.h"
#include "Kestrix/model/CharSets.h"
#include "Kestrix/model/ClusterTable.h"
#include "Kestrix/model/Color.h"
#include "Kestrix/model/HeldAtoms.h"
#include "Kestrix/model/Line.h"
#include "Kestrix/model/Position.h"
#include "Kestrix/model/WorkStop.h"
#include "Kestrix/model/WritingModes.h"

#include <algorithm>
#include <array>
#include <cassert>
#include <chrono>
#include <climits>
#include <cstddef>
#include <cstdint>
#include <functional>
#include <initializer_list>
#include <memory>
#include <optional>
#include <string>
#include <string_view>
#include <unordered_map>
#include <unordered_set>
#include <utility>
#include <vector>

namespace kestrix {

class CellWriter;
struct ClusterJoin;
class GraphemeBreaker;
class KittyGraphics;
class LinkPattern;
struct PrintCaches;
class TaskQueue;
class WorkExecutor;
class TerminalDelegate;

// The terminal emulator without a view: screen buffers, modes, character sets, colours, titles and
// the parser. It reports to its host through a TerminalDelegate that it does not own.
//
// The class is implemented across the Terminal*.cpp files of this folder, one per group of members
// below; each file's name says its concern.
// What only the engine's own code may call is private (see TerminalInternals.h).
//
// Its state is private too: hosts, renderers and tests read it through const accessors named after it
// (cursorHidden()), and change only what the public members below list (feeding, resizing, colours,
// focus, the settings the host owns, the dirty rows it drew, the images the view places); everything
// else changes by the protocol. A const terminal's buffers are const; the writable overloads are for
// the engine and for tests that build a screen cell by cell. The writing modes are a member both
// buffers read (writingModes_), so no host can set them. The Kitty images are KittyGraphics's.
class Terminal {
public:
    enum class MouseMode { off, x10, vt200, buttonEventTracking, anyEvent };
    enum class MouseProtocolEncoding { x10, utf8, sgr, urxvt, sgrPixel };
    enum class TerminalConformance { vt100, vt200, vt300, vt400, vt500 };
    enum class BufferKind { active, normal, alt };

    // The UTF-8 carry-over of the print path: the start of a sequence that a print run cut off.
    struct ReadingBuffer {
        std::array<uint8_t, 4> putbackBuffer{};
        uint8_t putbackCount = 0;
        // Continuation bytes still owed to an invalid sequence that ended a run: they are dropped
        // as they would have been within one run.
        uint8_t continuationsToSkip = 0;
    };

    // Cell codes from here up name grapheme clusters: interned ones, then from
    // markedLetter::firstCode on the letters with marks that their codes spell.
    static constexpr int32_t firstClusterCode = 0x400001;
    // Host output must not grow the cluster table without bound: while this many clusters are held,
    // a new one is stored as its first scalar. Printing frees the clusters no cell refers to any
    // more when the table is full, so that happens only while this many are on the screens and in
    // the scrollback at once.
    static constexpr size_t maximumClusterCount = 262144;
    static_assert(firstClusterCode + maximumClusterCount <= markedLetter::firstCode);
    // A cluster keeps at most this many scalars; further joining scalars are dropped.
    static constexpr size_t maximumClusterScalars = 32;
    static constexpr size_t maximumTitleLength = 4096;

    // `taskQueue` runs the synchronized-output time-out; without one that mode never times out.
    Terminal(TerminalDelegate *delegate, TerminalOptions options, TaskQueue *taskQueue = nullptr);
    virtual ~Terminal();
    Terminal(const Terminal &) = delete;
    Terminal &operator=(const Terminal &) = delete;

    // --- Host and diagnostics --------------------------------------------------------------------

    TerminalDelegate *delegate() const { return tdel_; }
    // The owner clears it before the delegate goes away; a terminal that goes while it holds input
    // tells a delegate still set that the input is released.
    void setDelegate(TerminalDelegate *delegate) { tdel_ = delegate; }
    // The bounds of held work armed on the queue before are cancelled there.
    void setTaskQueue(TaskQueue *taskQueue);
    // Runs the engine's long work elsewhere; without one it runs in the call that needs it. A host
    // that gives one stops feeding while input is held (isHoldingInput) and goes on when the
    // delegate hears terminalReleasedInput and the terminal holds no more.
    void setWorkExecutor(WorkExecutor *executor) { heldWork_.setExecutor(executor); }
    WorkExecutor *workExecutor() const { return heldWork_.executor(); }
    // Output after a sequence whose work runs elsewhere waits, unparsed, until that work is done.
    bool isHoldingInput() const { return parser_->isHeld(); }
    // What a handler calls for work too long for this thread: `work` runs on the executor with
    // the input held, touching nothing of the terminal; `finish` then runs here, and the hold ends
    // (holds count: `finish` may start more). Without an executor both run at once. Work that has
    // run for longestHold is given up: its worker thread's own CPU time counts, not its wait for a
    // worker or for a CPU (work whose executor tells no running time counts from when a worker
    // began it, timed on the task queue), and work that has waited longestHoldWaiting since it
    // began is given up whatever it ran. Given up: `giveUp` runs in place of `finish` (refusing what the work
    // was for), the delegate hears terminalGaveUpWork, the hold ends, the work's stop is set for it to read
    // between its steps, and the late result is ignored. Neither runs once the terminal has gone.
    void runElsewhere(std::function<void(const WorkStop &)> work, std::function<void()> finish,
                      std::function<void()> giveUp = {});
    static constexpr std::chrono::milliseconds longestHold = HeldWork::longestHold;
    static constexpr std::chrono::milliseconds longestHoldWaiting = HeldWork::longestHoldWaiting;
    // Ends every hold and drops the output waiting behind them, and a sequence or string left
    // unfinished, answering nothing: the host that sent it has gone and a new one follows. The held
    // work's results are ignored, and the delegate hears the input released when it was held.
    void dropHeldInput();
    EscapeSequenceParser &parser() { return *parser_; }
    // OSC `code` goes to `handler` instead of the terminal's own handling; a later one replaces it.
    void registerOscHandler(int64_t code, EscapeSequenceParser::OscHandler handler);

    // Whether a diagnostic line may go to standard output now; one that may is counted. What a
    // host sets off is written at a bounded rate.
    bool mayWriteDiagnostic() const { return diagnostics_.allows(); }
    // A byte list as decimals in brackets: [27, 91].
    static std::string describeBytes(ByteSpan bytes);
    static std::string describeParameters(ParameterSpan pars);

    // --- State and lifecycle ---------------------------------------------------------------------

    // Re-applies the options (size, line-feed mode) and resets modes; with `clearBuffers` the normal
    // buffer is made anew and becomes active.
    void resetState(bool clearBuffers);
    // Switches to the normal screen; with `clearAlternate` the alternate screen is emptied first.
    void activateNormalScreen(bool clearAlternate);
    void activateAlternateScreen(std::optional<Attribute> fillAttribute);

    // Ignored unless exactly 16 colours are given.
    void setBasePalette(std::span<const Color> colors);
    Ansi256PaletteStrategy paletteStrategy() const { return options_.ansi256PaletteStrategy; }
    void setPaletteStrategy(Ansi256PaletteStrategy strategy);

    // The colour properties notify the delegate on every store; a store made from inside the
    // delegate's own notice does not notify again.
    const Color &foregroundColor() const { return foregroundColor_; }
    void setForegroundColor(Color color);
    const Color &backgroundColor() const { return backgroundColor_; }
    void setBackgroundColor(Color color);
    const std::optional<Color> &cursorColor() const { return cursorColor_; }
    void setCursorColor(std::optional<Color> color);
    MouseMode mouseMode() const { return mouseMode_; }

    void setFocused(bool focused);
    void sendFocusReport();

    // --- Replies to the host ---------------------------------------------------------------------

    // One piece of a reply: bytes, text (sent as its UTF-8 bytes) or a single byte. It only refers
    // to the bytes it was made from, so it lives no longer than the call it is passed to.
    class ReplyItem {
    public:
        ReplyItem(ByteSpan bytes)
            : bytes_(bytes)
        {
        }
        ReplyItem(const std::vector<uint8_t> &bytes)
            : bytes_(bytes)
        {
        }
        ReplyItem(std::string_view text)
            : bytes_(reinterpret_cast<const uint8_t *>(text.data()), text.size())
        {
        }
        ReplyItem(const std::string &text)
            : ReplyItem(std::string_view(text))
        {
        }
        ReplyItem(const char *text)
            : ReplyItem(std::string_view(text))
        {
        }
        ReplyItem(uint8_t byte)
            : byte_(byte)
            , isByte_(true)
        {
        }

        void appendTo(std::vector<uint8_t> &reply) const;

    private:
        ByteSpan bytes_;
        uint8_t byte_ = 0;
        bool isByte_ = false;
    };

    // Title pushes beyond this many entries drop the oldest one.
    static constexpr size_t maximumTitleStackDepth = 100;

    // --- Modes -----------------------------------------------------------------------------------

    // DECSTR, for a host that resets the terminal as a host would.
    void performSoftReset() { cmdSoftReset(); }

    // --- Keyboard modes --------------------------------------------------------------------------

    // The keyboard-enhancement flags of one screen and the sets saved by pushes, newest last.
    struct KeyboardModeState {
        KittyKeyboardFlags flags;
        std::vector<KittyKeyboardFlags> stack;

        bool operator==(const KeyboardModeState &) const = default;
    };
    static constexpr size_t maximumKeyboardModeStackDepth = 16;

    // The flags of the active screen: what the key encoder follows.
    KittyKeyboardFlags currentKeyboardFlags() const;

    // --- Mouse reports ---------------------------------------------------------------------------
    // Positions are 0-based cells of the visible screen.

    // The button code of a press or release; modifiers count only in the tracking modes above x10.
    int64_t mouseButtonFlags(int64_t button, bool release, bool shift, bool meta, bool control) const;
    // A report whose pixel position is the cell position.
    void sendMouseButton(int64_t flags, int64_t x, int64_t y);
    // `flags` without the motion bit; it is added here.
    void sendMouseMotion(int64_t flags, int64_t x, int64_t y, int64_t pixelX, int64_t pixelY);
    void encodeAndSendMouse(int64_t flags, int64_t x, int64_t y, int64_t pixelX, int64_t pixelY);
    // The release of the button whose press code (with modifier bits) is `pressFlags`: the SGR forms
    // carry that code with their release final, the others the release code 3.
    void sendMouseRelease(int64_t pressFlags, int64_t x, int64_t y, int64_t pixelX, int64_t pixelY);

    // --- Cell codes of grapheme clusters ---------------------------------------------------------

    // The code a cell stores for a cluster given as UTF-8. A cluster code stays valid while a cell
    // holds it: printing may free the code of a cluster that no cell refers to and give it to
    // another cluster.
    int32_t cellCode(std::string_view cluster);
    // The text of a cell code; " " for a code that is neither a scalar nor a cluster.
    std::string stringForCellCode(int32_t code) const;
    std::string stringForCharCode(int32_t code) const { return stringForCellCode(code); }
    size_t internedClusterCount() const { return clusters_.size(); }
    // One past the highest interned cluster code handed out so far.
    int32_t lastCharIndex() const { return firstClusterCode + static_cast<int32_t>(clusters_.indexLimit()); }
    // How many clusters are held at once (maximumClusterCount unless changed), at most as many as
    // there are codes below the marked letters'.
    void setMaximumClusterCount(size_t count)
    {
        clusters_.setCapacity(
            std::min(count, static_cast<size_t>(markedLetter::firstCode - firstClusterCode)));
    }

    // --- Reading ---------------------------------------------------------------------------------

    std::pair<int64_t, int64_t> screenSize() const { return {cols_, rows_}; }
    // The line at a viewport row; nothing outside the screen.
    const BufferLine *screenLine(int64_t row);
    // The line at an absolute row counted from the buffer's top line; nothing outside it.
    const BufferLine *scrollInvariantLine(int64_t row);
    // The cell at a viewport position; nothing outside the screen.
    std::optional<CharData> cellAt(int64_t col, int64_t row);
    std::optional<std::string> characterAt(int64_t col, int64_t row);
    bool isAlternateBufferActive() const { return buffer_ == altBuffer_.get(); }
    // The colours of curAttr and no style: what erasing leaves.
    Attribute blankAttribute() const;
    // Default foreground, the background of curAttr, no style: what scrolling leaves.
    Attribute eraseAttr() const
    {
        Attribute attribute;
        attribute.bg = curAttr_.bg;
        return attribute;
    }
    // An empty cell of eraseAttr(): what erasing, inserting and deleting cells and lines leave.
    CharData eraseCell() const;
    std::pair<int64_t, int64_t> cursorPosition() const { return {buffer_->x(), buffer_->y()}; }
    CircularBufferLineList &currentBufferLines() { return buffer_->lines(); }

    // --- Text extraction -------------------------------------------------------------------------

    // Encodings the whole-buffer text can be written in.
    enum class TextEncoding { utf8, ascii };

    // The logical lines between two buffer positions (start not after end): a fragment per row
    // and a line break where a row is not wrapped into the next. Blank rows at the end of the
    // range give nothing; the end column is exclusive.
    std::vector<Line> getSelectedLines(Position p1, Position p2, const Buffer &buffer);
    // The text between two positions of the active buffer, in either order.
    std::string getDisplayText(Position start, Position end);
    // Every line of a buffer as text with a line feed after each; a line that the encoding cannot
    // carry is left out.
    std::vector<uint8_t> bufferTextData(BufferKind kind, TextEncoding encoding = TextEncoding::utf8);
    // Columns start..end-1 of an active-buffer row (`end` -1: the whole row), trailing empty cells
    // dropped and empty cells inside read as blanks.
    std::string lineSegmentText(int64_t row, int64_t start, int64_t end);

    // --- Link detection --------------------------------------------------------------------------
    // An explicit link is one the host marked with OSC 8; an implicit one is a URL or path that the
    // link pattern finds in the logical line around the cell (rows flagged as wrapped, or rows that
    // only look soft-wrapped). Every lookup is bounded: see LinkPattern.

    using LinkMatch = kestrix::LinkMatch;
    using LinkLookupLocation = kestrix::LinkLookupLocation;
    using LinkLookupMode = kestrix::LinkLookupMode;
    using LumethImplicitCellRef = kestrix::LumethImplicitCellRef;

    // The text of a logical line in UTF-16 with the cell of every character (`cells`) and the
    // character of every UTF-16 unit (`cellOfUnit`, an index into `cells`); `col` is the looked-up
    // column, moved onto the left half of a wide character.
    struct LogicalLineText {
        std::u16string text;
        std::vector<LumethImplicitCellRef> cells;
        std::vector<int32_t> cellOfUnit;
        int64_t row = 0;
        int64_t col = 0;
    };
    // The first and last non-blank cells of a row, with their codes (a right half stands for its
    // wide character).
    struct RowTextInfo {
        int64_t firstCol = 0;
        int32_t firstCode = 0;
        int64_t lastCol = 0;
        int32_t lastCode = 0;
    };
    // A logical line is looked at no further than this many rows above and below the cell.
    static constexpr int64_t maximumLinkLineRows = 16;
    // The cells on each side of a row boundary that the soft-wrap test reads.
    static constexpr int64_t softWrapWindowCells = 96;

    // The link at a cell of the active buffer: the explicit one, else (in explicitAndImplicit) the
    // implicit one.
    std::optional<LinkMatch> linkMatch(LinkLookupLocation at, LinkLookupMode mode);
    // The location in buffer coordinates, clamped to the buffer; nothing for a buffer without lines.
    std::optional<Position> bufferPosition(LinkLookupLocation location, const Buffer &in);
    std::optional<LinkMatch> explicitLinkMatch(Position at, const Buffer &in);
    std::optional<LinkMatch> implicitLinkMatch(Position at, const Buffer &in);
    std::optional<LinkMatch> implicitLinkMatch(Position at, const Buffer &in, LinkPattern &pattern);
    // The payload atom of a cell (of its left half for the right half of a wide character).
    std::optional<uint16_t> linkAtom(int64_t col, int64_t row, const Buffer &in);

    // --- Feeding, dirty rows and scrolling -------------------------------------------------------

    // For a feeder that never meets a hold (no work executor, or it checks isHoldingInput first):
    // feeding a held terminal this way is caught by an assertion (EscapeSequenceParser::parse).
    void feedBytes(ByteSpan bytes);
    void feedString(std::string_view text);
    // Feeds `bytes` but stops after a string command (APC, DCS, OSC) when `stopAfterCommand` says
    // so, and after a command that holds: returns how many were taken; the rest is the caller's to
    // feed in a later turn. A held terminal takes nothing (0): the caller keeps its bytes until it
    // hears terminalReleasedInput, so held output costs the terminal nothing however much waits.
    size_t feedBytesUntil(ByteSpan bytes, const std::function<bool()> &stopAfterCommand);
    // Erases the screen and puts the cursor home, as ED 2 then CUP would, without passing through
    // the parser: a string or sequence the host is in the middle of sending goes on and takes effect.
    void clearScreen();
    // Part of a larger buffer; parsed like any other bytes.
    void feedSlice(ByteSpan bytes) { feedBytes(bytes); }

    void markRowDirty(int64_t row, bool scrolling = false);
    // Inline: the print path marks its row before and after every run. A row mostly lies within
    // the ranges already, so they are only written when they grow.
    void markRowDirty(int64_t row, const Buffer &onBuffer, bool scrolling)
    {
        if (!scrolling) {
            const int64_t invariantRow = row + onBuffer.yDisp();
            if (invariantRow >= 0) {
                extendRange(scrollInvariantRefreshStart_, scrollInvariantRefreshEnd_, invariantRow);
            }
        }
        if (row >= 0) {
            extendRange(refreshStart_, refreshEnd_, row);
        }
    }
    void markRowsDirty(int64_t first, int64_t second);
    void markAllRowsDirty();
    // Screen rows, inclusive; nothing when clean. A view resets the ranges after drawing.
    std::optional<std::pair<int64_t, int64_t>> dirtyRowRange() const;
    std::optional<std::pair<int64_t, int64_t>> dirtyScrollInvariantRowRange() const;
    void resetDirtyRows();

    // Scrolls the region up one line; `wrapped` marks the new bottom line as a continuation.
    void scroll(bool wrapped);
    // The full reset a host asks for; ESC c also resets the parser. Output held behind work done
    // elsewhere is dropped as dropHeldInput drops it, and the delegate hears the input released.
    void hardReset();
    void resizeScreen(int64_t newCols, int64_t newRows);
    // Nothing means no scrollback at all.
    void setScrollbackLines(std::optional<int64_t> lines);
    void makeCursorVisible();
    void makeCursorHidden();
    void endSynchronizedOutput();
    // Gives back the payload atoms that no cell of this terminal refers to any more; an atom goes
    // when no terminal holds it. Creating hyperlinks calls it when enough were made since the last time.
    void pruneUnusedAtoms();
    // What the payload atoms this terminal holds count towards the shared table's bound.
    size_t heldAtomBytes() const { return heldAtoms_.heldBytes(); }

    // --- Images ----------------------------------------------------------------------------------

    // The Kitty images and placements of this terminal.
    KittyGraphics &kittyGraphics() { return *kittyGraphics_; }
    const KittyGraphics &kittyGraphics() const { return *kittyGraphics_; }

    // What a host does to the screens when it places an image it has cut into cell-high stripes.
    // The stripe goes on the cursor's line of the active screen, whose row is marked dirty.
    void attachImageAtCursor(std::shared_ptr<TerminalImage> stripe);
    // Down one row for the next stripe, as a line feed does (scrolling at the bottom of the region),
    // then to `column`, where every stripe of the image starts. True when the lines moved.
    bool moveToNextImageRow(int64_t column);
    // The cursor to a screen position after an image (a negative coordinate stays as it is), kept
    // on the screen up to its last column.
    void placeCursorAfterImage(int64_t col, int64_t row);
    // Drops the images `drops` picks from the lines of both screens.
    void dropLineImages(const std::function<bool(const TerminalImage &)> &drops);

    // --- Operating-system commands ---------------------------------------------------------------

    // A hyperlink's parameters and URI together; a longer link is ignored.
    static constexpr size_t maximumHyperlinkPayloadLength = 8192;
    // The arguments of an OSC 1337 File= command.
    using FileArguments = std::unordered_map<std::string, std::string>;

    // OSC 9 data as a progress report, or nothing when it is not one.
    static std::optional<ProgressReport> parseProgressReport(ByteSpan data);
    static FileArguments parseFileArguments(ByteSpan data);
    static ImageSizeRequest parseImageSize(const FileArguments &arguments, std::string_view key);

    // --- Status strings and the child environment ------------------------------------------------

    // The handler of DECRQSS (DCS $ q ... ST).
    class DECRQSS;
    // The environment of a child the engine starts on a pseudo-terminal: the terminal type, colour
    // support, the locale, and a few variables of this process.
    static std::vector<std::string> childEnvironment(std::optional<std::string> termName, bool trueColor);

    // --- Settings a host gives ---------------------------------------------------------------------

    // The size and the other options; the screens are laid out from them by resetState, which a
    // host calls next, so the size and the buffers never disagree in between.
    void setOptions(TerminalOptions newOptions) { options_ = std::move(newOptions); }
    // Whether a Kitty upload may name a local file: read by each command, so it holds from the next.
    void setAllowsKittyLocalMedia(bool allowed) { options_.allowsKittyLocalMedia = allowed; }
    // The byte limit of stored Kitty images: read by each store, which evicts down to it.
    void setKittyImageCacheLimitBytes(int64_t limit) { options_.kittyImageCacheLimitBytes = limit; }
    // Whether the user has the view scrolled back: output that scrolls then leaves the viewport where
    // the user put it instead of following the cursor.
    void setUserScrolling(bool scrolling) { userScrolling_ = scrolling; }
    // The first line of the active screen's viewport, as the user scrolls it; a negative row is
    // ignored.
    void setViewportTop(int64_t row) { buffer_->setYDisp(row); }
    // Whether info lines about unhandled sequences stay unwritten; they are rate-limited either way.
    void setSilentLog(bool silent) { silentLog_ = silent; }

    // --- State -----------------------------------------------------------------------------------

    static constexpr int64_t MINIMUM_COLS = 2;
    static constexpr int64_t MINIMUM_ROWS = 1;
    static constexpr double synchronizedOutputTimeoutSeconds = 1.0;

    // What hosts read of the state below; what a host may set is under "Settings a host gives".
    int64_t cols() const { return cols_; }
    int64_t rows() const { return rows_; }
    const TerminalOptions &options() const { return options_; }
    // Read only: a host changes the screens by the protocol, the settings below and the image
    // operations above. The buffer shown is buffer(), one of the other two.
    const Buffer *normalBuffer() const { return normalBuffer_.get(); }
    const Buffer *altBuffer() const { return altBuffer_.get(); }
    const Buffer *buffer() const { return buffer_; }
    // Writable, for the engine's own code and tests that build a screen cell by cell; the view and
    // the application change the screens only through the operations named above.
    Buffer *normalBuffer() { return normalBuffer_.get(); }
    Buffer *altBuffer() { return altBuffer_.get(); }
    Buffer *buffer() { return buffer_; }
    // Insert mode, wraparound and the left/right margin mode: what both buffers follow.
    const WritingModes &writingModes() const { return writingModes_; }
    bool synchronizedOutputActive() const { return synchronizedOutputActive_; }
    bool applicationKeypad() const { return applicationKeypad_; }
    bool applicationCursor() const { return applicationCursor_; }
    bool sendFocus() const { return sendFocus_; }
    bool cursorHidden() const { return cursorHidden_; }
    bool originMode() const { return originMode_; }
    bool bracketedPasteMode() const { return bracketedPasteMode_; }
    bool saveCursorMode() const { return saveCursorMode_; }
    const std::optional<CharSetMap> &charset() const { return charset_; }
    const std::array<std::optional<CharSetMap>, 4> &gCharsets() const { return gCharsets_; }
    bool reverseWraparound() const { return reverseWraparound_; }
    const Attribute &curAttr() const { return curAttr_; }
    uint8_t gLevel() const { return gLevel_; }
    bool cursorBlink() const { return cursorBlink_; }
    bool allow80To132() const { return allow80To132_; }
    int64_t refreshStart() const { return refreshStart_; }
    int64_t refreshEnd() const { return refreshEnd_; }
    bool userScrolling() const { return userScrolling_; }
    bool lineFeedMode() const { return lineFeedMode_; }
    bool smoothScroll() const { return smoothScroll_; }
    const std::vector<Color> &installedColors() const { return installedColors_; }
    const std::vector<Color> &defaultAnsiColors() const { return defaultAnsiColors_; }
    const std::vector<Color> &ansiColors() const { return ansiColors_; }
    const CC &cc() const { return cc_; }
    const std::optional<std::string> &hostCurrentDirectory() const { return hostCurrentDirectory_; }
    const std::optional<std::string> &hostCurrentDocument() const { return hostCurrentDocument_; }
    MouseProtocolEncoding mouseProtocol() const { return mouseProtocol_; }
    bool reportedFocusState() const { return reportedFocusState_; }
    bool mouseShiftCapture() const { return mouseShiftCapture_; }
    bool xtermTitleSetUtf() const { return xtermTitleSetUtf_; }
    bool xtermTitleSetHex() const { return xtermTitleSetHex_; }
    bool xtermTitleQueryUtf() const { return xtermTitleQueryUtf_; }
    bool xtermTitleQueryHex() const { return xtermTitleQueryHex_; }
    TerminalConformance conformance() const { return conformance_; }
    const std::optional<std::pair<Position, std::string>> &hyperLinkTracking() const
    {
        return hyperLinkTracking_;
    }
    bool silentLog() const { return silentLog_; }
    const std::string &terminalTitle() const { return terminalTitle_; }
    const std::string &iconTitle() const { return iconTitle_; }
    const std::vector<std::string> &terminalTitleStack() const { return terminalTitleStack_; }
    const std::vector<std::string> &terminalIconStack() const { return terminalIconStack_; }
    const KeyboardModeState &keyboardModeNormal() const { return keyboardModeNormal_; }
    const KeyboardModeState &keyboardModeAlt() const { return keyboardModeAlt_; }

private:
    int64_t cols_ = 80;
    int64_t rows_ = 25;
    int64_t tabStopWidth_ = 8;
    TerminalOptions options_;
    std::unique_ptr<Buffer> normalBuffer_;
    // The line memory of the normal screen's previous width, for a host that switches between 80 and
    // 132 columns, making the screen anew at each, to come back to.
    std::optional<Buffer::LineMemory> previousWidthLineMemory_;
    std::unique_ptr<Buffer> altBuffer_;
    // The active buffer: one of the two above.
    Buffer *buffer_ = nullptr;
    bool synchronizedOutputActive_ = false;
    bool applicationKeypad_ = false;
    bool applicationCursor_ = false;
    bool sendFocus_ = false;
    bool cursorHidden_ = false;
    bool originMode_ = false;
    // Both buffers read them here, so the two screens never disagree.
    WritingModes writingModes_;
    bool bracketedPasteMode_ = false;
    // Mode 1048: set by the save it makes, reset by the restore.
    bool saveCursorMode_ = false;
    std::optional<CharSetMap> charset_;
    std::array<std::optional<CharSetMap>, 4> gCharsets_;
    int64_t gcharset_ = 0;
    bool reverseWraparound_ = false;
    Attribute curAttr_;
    uint8_t gLevel_ = 0;
    bool cursorBlink_ = false;
    bool allow80To132_ = true;
    int64_t refreshStart_ = INT64_MAX;
    int64_t refreshEnd_ = -1;
    int64_t scrollInvariantRefreshStart_ = INT64_MAX;
    int64_t scrollInvariantRefreshEnd_ = -1;
    bool userScrolling_ = false;
    bool lineFeedMode_ = false;
    bool smoothScroll_ = false;
    std::vector<Color> installedColors_;
    std::vector<Color> defaultAnsiColors_;
    std::vector<Color> ansiColors_;
    CC cc_;
    std::optional<std::string> hostCurrentDirectory_;
    std::optional<std::string> hostCurrentDocument_;
    MouseProtocolEncoding mouseProtocol_ = MouseProtocolEncoding::x10;
    bool reportedFocusState_ = true;
    bool mouseShiftCapture_ = false;
    bool xtermTitleSetUtf_ = false;
    bool xtermTitleSetHex_ = false;
    bool xtermTitleQueryUtf_ = false;
    bool xtermTitleQueryHex_ = false;
    TerminalConformance conformance_ = TerminalConformance::vt500;
    ReadingBuffer readingBuffer_;
    int64_t lastBufferCol_ = 0;
    std::optional<std::pair<Position, std::string>> hyperLinkTracking_;
    bool silentLog_ = true;
    std::unique_ptr<BufferLine> blankLine_;
    std::string terminalTitle_;
    std::string iconTitle_;
    std::vector<std::string> terminalTitleStack_;
    std::vector<std::string> terminalIconStack_;
    KeyboardModeState keyboardModeNormal_;
    KeyboardModeState keyboardModeAlt_;

    // --- Engine internals ------------------------------------------------------------------------
    // What the engine's own code shares and hosts must not call: the control-function handlers,
    // the print entry, the reply path and the like. Beside Terminal's own files only these friends
    // reach them: the parser, the dispatch's route tables, the DEC private mode table
    // (DecPrivateModes.h), KittyGraphics, and TerminalInternals, the narrow way in for tests
    // (TerminalInternals.h). The handlers a test replaces to record what the parser dispatches are
    // virtual.
    friend class EscapeSequenceParser;
    friend struct ControlFunctionDispatch;
    friend struct DecPrivateModeRows;
    friend class KittyGraphics;
    friend struct TerminalInternals;

    // Writes "Info: " and the message to standard output when mayLogInfo allows it.
    void logInfo(std::string_view message) const;

    void makeBuffers();
    void resizeBuffers(int64_t newCols, int64_t newRows);
    void rebuildPalette(bool notify);
    void setMouseMode(MouseMode mode);

    // Sends the items, concatenated, to the host in one call; nothing without a delegate.
    void sendReply(std::initializer_list<ReplyItem> items);
    void sendReply(std::string_view text);
    // The introducers and the terminator of replies: 7-bit (ESC and a letter) or the single C1
    // bytes, as cc.send8bit says.
    std::string_view csi() const { return cc_.send8bit ? "\x9b" : "\x1b["; }
    std::string_view dcs() const { return cc_.send8bit ? "\x90" : "\x1bP"; }
    std::string_view osc() const { return cc_.send8bit ? "\x9d" : "\x1b]"; }
    std::string_view st() const { return cc_.send8bit ? "\x9c" : "\x1b\\"; }

    // DECRQM: reports the state of the mode named by the first parameter, an ANSI mode or a DEC
    // private one.
    void replyModeState(ParameterSpan pars, bool decPrivate);
    // DECSTR.
    void cmdSoftReset();
    // DECSCL: the conformance level and, with a second parameter, 7-bit or 8-bit replies.
    void cmdSetConformanceLevel(ParameterSpan pars);
    // Tells the delegate only when the style changes.
    void applyCursorStyle(CursorStyle style);

    // One value in the UTF-8 mouse form: values above 2047 are sent as 2047.
    static void encodeMouseUtf(std::vector<uint8_t> &data, int64_t ch);

    std::optional<LogicalLineText> logicalLineText(int64_t col, int64_t row, const Buffer &in,
                                                   LinkPattern &pattern);
    // Whether `row` continues the row above within a logical line that starts at `firstRow`.
    bool isWrappedSpan(int64_t row, int64_t firstRow, const Buffer &in, LinkPattern &pattern);
    // The first and last row of a run of rows that look soft-wrapped; nothing when none.
    std::optional<std::pair<int64_t, int64_t>> logicalLineRows(int64_t row, const Buffer &in,
                                                               LinkPattern &pattern);
    bool looksSoftWrapped(int64_t upperRow, int64_t lowerRow, const Buffer &in, LinkPattern &pattern);
    std::optional<RowTextInfo> rowTextInfo(int64_t row, const Buffer &in);
    // Whether a pattern match crosses the boundary between the two rows.
    bool linkCandidates(int64_t upperRow, int64_t lowerRow, int64_t upperLastCol, int64_t lowerFirstCol,
                        const Buffer &in, LinkPattern &pattern);
    // Columns start..end-1 of a line in UTF-16, right halves skipped, empty cells as blanks.
    std::u16string cellsText(const BufferLine &line, int64_t start, int64_t end) const;

    void notifyLineFeed();
    // Called by the mode handler each time mode 2026 is set: (re)arms the one-second time-out.
    void beginSynchronizedOutput();

    // --- Printing and C0 controls ----------------------------------------------------------------

    // `asciiLength`, when not 0, is the length of the printable ASCII that starts `bytes`, as the
    // parser found it while scanning the run.
    // `following`: the bytes the host sent after the run, at hand in the same read. They are only
    // looked at to fetch early what printing them will need.
    void handlePrint(ByteSpan bytes, size_t asciiLength = 0, ByteSpan following = {});
    // Inline: the parser calls it for every control sequence.
    void printStateReset()
    {
        readingBuffer_.putbackCount = 0;
        readingBuffer_.continuationsToSkip = 0;
    }
    // Forgets the cell printed last: once anything but printing has moved the cursor or changed
    // the screen, a joining character takes a cell of its own instead of joining a cell elsewhere.
    // A cursor that printing left waiting to wrap at the right margin goes back onto the margin
    // first, so the control acts there. Inline: the parser calls it for line feeds, returns and most
    // control sequences.
    void forgetLastPrintedCell()
    {
        if (writingModes_.marginMode) [[unlikely]] {
            endWaitsToWrapAtMargin();
        }
        forgetLastPrintedRecords();
    }
    // forgetLastPrintedCell for a caller with more to do after it: false, with nothing done, while
    // margins are on, when the caller takes forgetLastPrintedCell out of line instead, so its own
    // path keeps no call in the middle.
    bool forgetLastPrintedCellWithoutMargins()
    {
        if (writingModes_.marginMode) [[unlikely]] {
            return false;
        }
        forgetLastPrintedRecords();
        return true;
    }
    // Both buffers' record of the cell printed last is dropped.
    void forgetLastPrintedRecords()
    {
        normalBuffer_->lastBufferStorage.y = Buffer::forgottenRow;
        altBuffer_->lastBufferStorage.y = Buffer::forgottenRow;
    }
    // Out of line, so the parser's paths keep their size without margins.
    [[gnu::noinline, gnu::cold]] void endWaitsToWrapAtMargin();
    virtual void bell();
    void cmdBackspace();
    // Whether `cells` bytes of printable ASCII, printed from the cursor in pieces with a BS between
    // two pieces that strikes the cell before it again (X BS X, _ BS X), would take the plain way at
    // every step and stay in the cursor's row: no character set, no bytes owed to an earlier run, no
    // insert mode, no margins or origin mode, and a cell to spare after the last one, so that no BS
    // meets a pending wrap. The text then comes out as the struck cells' last bytes printed as one run.
    bool overstrikesFitInRow(size_t cells) const
    {
        const Buffer &b = *buffer_;
        return !charset_ && readingBuffer_.putbackCount == 0 && !writingModes_.insertMode &&
               !writingModes_.marginMode && !originMode_ && b.y() >= 0 && b.y() < rows_ && b.x() >= 0 &&
               cells < static_cast<size_t>(cols_ - b.x());
    }
    // A backspace where overstrikes send it (X BS X, as man prints bold): with the cursor inside the
    // screen and past the first column, and no margins or origin mode, it marks the row and moves
    // the cursor one cell left, all that cmdBackspace does there, as clamping changes nothing. False,
    // with nothing done, in any other state. Inline: the parser calls it for every backspace.
    bool backspaceInsideRow()
    {
        Buffer &b = *buffer_;
        const int64_t x = b.x();
        const int64_t y = b.y();
        if (x <= 0 || x >= cols_ || y < 0 || y >= rows_ || writingModes_.marginMode || originMode_) {
            return false;
        }
        markRowDirty(y, b, false);
        b.setX(x - 1);
        return true;
    }
    void cmdHorizontalTab();
    // A tab where text with tabs sends it: no margins, and a stop in the eight columns after the
    // cursor, the one cmdHorizontalTab would take it to. The cursor moves there; false, with nothing
    // done, in any other state. Inline: the parser calls it for every tab.
    bool tabInsideRow()
    {
        Buffer &b = *buffer_;
        const int64_t stop = writingModes_.marginMode ? -1 : b.tabStopInNextEight(b.x());
        if (stop < 0) {
            return false;
        }
        assert(stop == b.nextTabStop());
        forgetLastPrintedCell();
        b.setX(stop);
        return true;
    }
    virtual void cmdCarriageReturn();
    // LF: down a line, scrolling at the bottom of the region.
    virtual void cmdLineFeed();
    // Keeps the cursor on the screen (inside the scroll region in origin mode); the column may stay
    // one past the last when `limitToLastColumn` is false. Marks the cursor row dirty.
    void clampCursor(bool limitToLastColumn);
    // HTS and ESC H: a tab stop at the cursor column.
    void cmdSetTabStop();
    // NEL and ESC E: to the left edge, then index.
    void cmdNextLine();

    // --- Index, resets, character sets, titles, DCS and APC --------------------------------------

    virtual void cmdIndex();
    void reverseIndex();
    void cmdBackIndex();
    void cmdForwardIndex();
    void cmdFullReset();
    void setGLevel(uint8_t level);
    void designateCharset(uint8_t slot, std::optional<CharSetMap> map);
    void selectCharset(uint8_t intermediate, uint8_t designator);
    virtual void updateTitle(std::string title);
    void updateIconTitle(std::string title);

    // The DCS strings the terminal interprets; nothing means the string is swallowed.
    virtual std::unique_ptr<DcsHandler> makeSixelDcsHandler();
    virtual std::unique_ptr<DcsHandler> makeDecrqssHandler();

    // One Kitty graphics command: the bytes of an APC string after its leading "G", handed to
    // kittyGraphics().
    virtual void handleKittyGraphicsCommand(ByteSpan data);

    // --- Control sequences -----------------------------------------------------------------------

    // CSI > Ps T (off) and CSI > Ps t (on): the title modes 0 to 3.
    void cmdSetTitleModes(ParameterSpan pars, bool on);
    // XTSHIFTESCAPE (CSI > Ps s): whether shift stays with the program's mouse reports.
    void cmdSetShiftCapture(ParameterSpan pars);
    // DECKPAM / DECKPNM.
    void cmdSetApplicationKeypad(bool on) { applicationKeypad_ = on; }
    // S8C1T / S7C1T: whether replies use C1 bytes.
    void cmdSetReplyControls(bool send8bit) { cc_.send8bit = send8bit; }

    // Reached by the parser's route tables, which pick one by the sequence's whole shape; the
    // editing and cursor functions take only their plain shape.
    void cmdInsertChars(ParameterSpan pars);
    void cmdCursorUp(ParameterSpan pars);
    void cmdCursorDown(ParameterSpan pars);
    void cmdCursorForward(ParameterSpan pars);
    void cmdCursorBackward(ParameterSpan pars);
    void cmdCursorNextLine(ParameterSpan pars);
    void cmdCursorPrecedingLine(ParameterSpan pars);
    void cmdCursorCharAbsolute(ParameterSpan pars);
    virtual void cmdCursorPosition(ParameterSpan pars);
    void cmdCursorForwardTab(ParameterSpan pars);
    void cmdEraseInDisplay(ParameterSpan pars);
    void cmdEraseInLine(ParameterSpan pars);
    void cmdInsertLines(ParameterSpan pars);
    void cmdDeleteLines(ParameterSpan pars);
    void cmdDeleteChars(ParameterSpan pars);
    void cmdScrollUp(ParameterSpan pars);
    void cmdScrollDown(ParameterSpan pars);
    void cmdEraseChars(ParameterSpan pars);
    void cmdCursorBackwardTab(ParameterSpan pars);
    void cmdCharPosAbsolute(ParameterSpan pars);
    void cmdHPositionRelative(ParameterSpan pars);
    void cmdRepeatPrecedingCharacter(ParameterSpan pars);
    void cmdLinePosAbsolute(ParameterSpan pars);
    void cmdVPositionRelative(ParameterSpan pars);
    void cmdHVPosition(ParameterSpan pars);
    void cmdTabClear(ParameterSpan pars);
    // DA1 and DA2.
    void cmdPrimaryDeviceAttributes(ParameterSpan pars);
    void cmdSecondaryDeviceAttributes(ParameterSpan pars);
    // A device-attributes request with a parameter other than 0 is only logged, with its shape.
    bool declinesDeviceAttributesRequest(ParameterSpan pars, ByteSpan collect) const;
    // SM and RM: ANSI modes; DECSET and DECRST: DEC private modes.
    void cmdSetMode(ParameterSpan pars);
    void cmdResetMode(ParameterSpan pars);
    void cmdSetDecPrivateModes(ParameterSpan pars, bool on);
    virtual void cmdSGR(ParameterSpan pars);
    // DSR and its DEC private form.
    void cmdDeviceStatusReport(ParameterSpan pars);
    void cmdDecDeviceStatusReport(ParameterSpan pars);
    void cmdSelectCursorStyle(ParameterSpan pars);
    void cmdSetTopBottomMargins(ParameterSpan pars);
    void cmdSetLeftRightMargins(ParameterSpan pars);
    void cmdSaveCursor();
    void cmdRestoreCursor();
    void cmdWindowManipulation(ParameterSpan pars);
    // The rectangle functions: DECCRA, DECFRA, DECRQCRA, DECERA, DECSERA, and DECELR.
    void cmdCopyRectangle(ParameterSpan pars);
    void cmdFillRectangle(ParameterSpan pars);
    void cmdDECRQCRA(ParameterSpan pars);
    void cmdEraseRectangle(ParameterSpan pars);
    void cmdSelectiveEraseRectangle(ParameterSpan pars);
    void cmdEnableLocatorReporting(ParameterSpan pars);
    // DECIC and DECDC.
    void cmdInsertColumns(ParameterSpan pars);
    void cmdDeleteColumns(ParameterSpan pars);
    // SL (left) and SR.
    void shiftColumns(ParameterSpan pars, bool left);
    void cmdScrollLeft(ParameterSpan pars) { shiftColumns(pars, true); }
    void cmdScrollRight(ParameterSpan pars) { shiftColumns(pars, false); }
    // The keyboard protocol's CSI > u, CSI < u, CSI = u and CSI ? u.
    void cmdPushKeyboardFlags(ParameterSpan pars);
    void cmdPopKeyboardFlags(ParameterSpan pars);
    void cmdSetKeyboardFlags(ParameterSpan pars);
    void cmdReportKeyboardFlags();
    // Runs the keyboard protocol's request a CSI u of this shape names; false for any other shape.
    bool kittyKeyboardCsiU(ParameterSpan pars, ByteSpan collect);

    void cmdScreenAlignmentTest();
    void setLineRenderMode(BufferLine::RenderLineMode mode);
    // Cursor left by n columns (counted from the last column while a wrap is pending), stopping at
    // the left margin (at column 0 when the cursor is already left of the margin).
    void moveCursorLeft(int64_t n);
    // Cursor right by n columns, stopping at the right margin (at the last column when the cursor is
    // already right of the margin).
    void moveCursorRight(int64_t n);
    // To a screen position, taken relative to the scroll region and margins in origin mode, then
    // clamped; marks the rows it leaves and reaches dirty.
    void moveCursorTo(int64_t col, int64_t row);
    // Origin mode with left/right margins: columns count from the left margin.
    bool usingMargins() const { return originMode_ && writingModes_.marginMode; }
    // Every cell of a screen row becomes the erase cell and the row no longer continues the one
    // above; with `clearImages` its images go too. Marks the row dirty.
    void eraseWholeLine(int64_t row, bool clearImages);

    // --- Operating-system commands ---------------------------------------------------------------

    void oscChangeOrQueryColorIndex(ByteSpan data);
    void oscCurrentDocument(ByteSpan data);
    void oscCurrentDirectory(ByteSpan data);
    void oscHyperlink(ByteSpan data);
    // code: 0 foreground (OSC 10), 1 background (OSC 11), 2 cursor (OSC 12).
    void oscDynamicColor(ByteSpan data, int64_t code);
    void oscClipboard(ByteSpan data);
    void oscResetColors(ByteSpan data);
    void oscDesktopNotification(ByteSpan data);
    void oscExtendedCommand(ByteSpan data);
    // Every palette entry back to its default; the delegate hears of the whole table once.
    void resetPaletteToDefaults();

    // --- Helpers of Terminal's own files ---------------------------------------------------------

    // Whether an info line may be written now: the log is on and the limiter lets one through,
    // which counts it. Asked before a message is built, so that none is built to be dropped.
    bool mayLogInfo() const { return !silentLog_ && mayWriteDiagnostic(); }
    // Writes the "Info: " line, once mayLogInfo has allowed it.
    static void writeInfo(std::string_view message);

    static void extendRange(int64_t &start, int64_t &end, int64_t row)
    {
        if (row < start) {
            start = row;
        }
        if (row > end) {
            end = row;
        }
    }

    // A rectangle of screen cells, 0-based and inclusive.
    struct CellRectangle {
        int64_t top = 0;
        int64_t left = 0;
        int64_t bottom = 0;
        int64_t right = 0;
    };

    void configureParser();
    void installScrollCallback(Buffer &target);
    // The print path (its tiers are named atop TerminalPrinting.cpp).
    class UnicodeRun;
    void printRunInPieces(ByteSpan bytes, size_t asciiLength, ByteSpan following);
    void printAsciiAcrossLines(ByteSpan bytes);
    size_t printUnicodeRun(ByteSpan bytes, size_t i, ByteSpan following);
    void noteInvalidSequenceAtEnd(uint8_t lead, size_t taken, size_t available);
    std::optional<size_t> finishCarriedSequence(ByteSpan bytes);
    void printByte(uint8_t byte);
    void printScalar(uint32_t scalar, int width);
    bool shouldOfferToPreviousCell(uint32_t scalar, int width);
    bool cellEndsWithJoiner(int32_t code) const;
    bool cellIsRegionalIndicator(int32_t code) const;
    bool lastCellEndsWithJoiner();
    bool continuesDroppedCluster(uint32_t scalar);
    bool joinWithPreviousCell(uint32_t scalar, int width);
    ClusterJoin clusterJoin(int32_t code, uint32_t scalar);
    ClusterJoin computeClusterJoin(int32_t code, uint32_t scalar);
    ClusterJoin joinPlainMarks(int32_t code, uint32_t firstMark, ByteSpan marks);
    size_t joinEmojiSequence(ByteSpan bytes, size_t start, size_t i, CharData &cell);
    void widenJoinedCell(CharData &cell, BufferLine &line, int64_t col);
    void putCell(int32_t code, int width);
    int32_t cellCodeOfScalar(uint32_t scalar);
    int32_t astralCellCode(uint32_t scalar);
    // cellCode for the print path: when the table is full, it first frees the clusters no cell
    // refers to.
    int32_t printedClusterCode(std::string_view cluster);
    // The same for a cluster of more than one scalar whose ClusterTable::keyOf is known. Always
    // inline: it runs for every cluster a print run joins, and a call of its own, which the print
    // loop grew too large to inline by itself, saves and restores six registers each time.
    [[gnu::always_inline]] int32_t internedClusterCode(std::string_view cluster, ClusterTable::Key key)
    {
        if (const int32_t code = spelledOrTableCode(cluster, key)) [[likely]] {
            return code;
        }
        return refusedClusterCode(cluster, key);
    }
    // The code that spells such a cluster, else its place in the cluster table; 0 when the full
    // table refuses it.
    [[gnu::always_inline]] int32_t spelledOrTableCode(std::string_view cluster, ClusterTable::Key key)
    {
        if (const int32_t spelled = markedLetter::codeOfWord(key.word)) {
            return spelled;
        }
        const uint32_t index = clusters_.internedIndex(cluster, key);
        return index != ClusterTable::refused ? firstClusterCode + static_cast<int32_t>(index) : 0;
    }
    int32_t refusedClusterCode(std::string_view cluster, ClusterTable::Key key);
    void reclaimClusters();
    // The caches in printCachesStorage_; defined in PrintCaches.h.
    inline PrintCaches &printCaches();
    bool isSingleCluster(std::string_view text);
    bool joinsWithoutBreak(int32_t code, std::string_view text, uint32_t scalar) const;
    // The text of an interned cluster code (" " for any other code, a marked letter's too), valid
    // until the next cluster is interned.
    std::string_view clusterText(int32_t code) const;
    // Appends what stringForCellCode gives, without a string of its own.
    void appendCellText(std::string &text, int32_t code) const;
    // Appends the text of columns start..end-1 of a line (`end` -1: all of it) up to its last
    // written cell, empty cells as blanks and each wide character once; returns the characters added.
    int64_t appendSegmentText(std::string &text, const BufferLine &line, int64_t start, int64_t end) const;
    void prepareBlankLine(bool wrapped);
    void scrollTopLineIntoScrollback(int64_t bottomRow, bool wrapped);
    void fetchLineRecycledAfterNext(bool wrapped);
    void scrollPartialWidth(int64_t topRow, int64_t bottomRow);
    void shiftMarginColumns(int64_t row, std::optional<int64_t> sourceRow);
    void finishScroll();
    void shiftColumns(bool right);
    // Cursor movement and editing.
    void eraseScrollback();
    void shiftRows(int64_t first, int64_t last, int64_t shift, const CharData &blank);
    bool cursorInsideMargins() const;
    void markLineEditDirty();
    void resetKeepingSize();
    // Modes, reports, keyboard modes and rectangles.
    void setDecPrivateMode(int64_t mode, bool on);
    void switchScreen(int64_t mode, bool alternate);
    void switchColumns(int64_t newCols);
    void beginSynchronizedOutputMode();
    int decPrivateModeState(int64_t mode) const;
    int ansiModeState(int64_t mode) const;
    void pushTitles(bool title, bool icon);
    void popTitles(bool title, bool icon);
    void windowReport(const WindowManipulationCommand &command, ParameterSpan pars);
    KeyboardModeState &currentKeyboardMode();
    // Top, left, bottom and right as a host gives them (1-based, each possibly absent), under origin
    // mode relative to the region and margins; nothing for an empty rectangle.
    std::optional<CellRectangle> getRectangleFromRequest(ParameterSpan pars) const;
    uint32_t rectangleChecksum(const CellRectangle &rectangle);
    void fillRectangle(const CellRectangle &rectangle, const CharData &cell);
    void endSynchronizedOutputFromTimeout(uint64_t generation);
    // An OSC reply: the introducer, the text, the string terminator.
    void sendOscReply(std::string_view text);
    // One mouse report: `flags` for the older encodings, `sgrCode` and the final for the SGR forms.
    void sendMouseEvent(int64_t flags, int64_t sgrCode, bool isRelease, int64_t x, int64_t y, int64_t pixelX,
                        int64_t pixelY);
    void applyHyperlink(const Position &start, TinyAtom atom);
    // The payload codes the cells of both buffers refer to.
    HeldAtoms::CodesInUse atomCodesInUse();
    std::optional<int64_t> hyperlinkStartRow(int64_t recordedRow) const;

    // Ends one hold, parses what waited if none is left, and tells the delegate.
    void releaseInput();
    // dropHeldInput without telling the delegate: whether anything was held.
    bool endEveryHold();

    TerminalDelegate *tdel_ = nullptr;
    TaskQueue *taskQueue_ = nullptr;
    // The work holding the input, its executor and the bounds that give it up.
    HeldWork heldWork_;
    std::unique_ptr<EscapeSequenceParser> parser_;
    std::unique_ptr<KittyGraphics> kittyGraphics_;
    std::unique_ptr<GraphemeBreaker> graphemeBreaker_;
    Color foregroundColor_;
    Color backgroundColor_;
    std::optional<Color> cursorColor_;
    MouseMode mouseMode_ = MouseMode::off;
    bool settingFgColor_ = false;
    bool settingBgColor_ = false;
    bool settingCursorColor_ = false;
    // Cluster codes are firstClusterCode + the table's index.
    ClusterTable clusters_{maximumClusterCount};
    std::string joinBuffer_;
    // What the print path remembers of text it has printed, emptied whenever codes are freed. Held
    // in place, as a pointer to it measured slower on clustered text, but defined only in
    // PrintCaches.h, which checks this size and alignment against the struct.
    static constexpr size_t printCachesSize = 120832;
    static constexpr size_t printCachesAlignment = 8;
    alignas(printCachesAlignment) std::byte printCachesStorage_[printCachesSize];
    // Counts what mayWriteDiagnostic lets through; written from const members as well.
    mutable DiagnosticLimiter diagnostics_;
    // Each arming of the synchronized-output time-out gets a new generation; an older one that
    // fires does nothing.
    uint64_t synchronizedOutputGeneration_ = 0;
    // The line and buffer an open hyperlink started in, so its start is found again after the
    // line has moved up (a full ring scrolls without changing yBase).
    uint64_t hyperlinkStartSerial_ = 0;
    const Buffer *hyperlinkBuffer_ = nullptr;
    // The hyperlink payloads this terminal's cells may refer to.
    HeldAtoms heldAtoms_;
    // What work ended elsewhere and timers on the task queue find: the terminal may have gone meanwhile.
    Lifeline<Terminal> lifeline_{this};
};

} // namespace kestrix
