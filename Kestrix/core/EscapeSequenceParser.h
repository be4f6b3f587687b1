#pragma once

#include "Kestrix/core/ParserState.h"
#include "Kestrix/core/ParsingState.h"
#include "Kestrix/core/StringBuffer.h"
#include "Kestrix/core/TransitionTable.h"
#include "Kestrix/graphics/DcsHandler.h"

#include <array>
#include <cstdint>
#include <functional>
#include <memory>
#include <span>
#include <unordered_map>
#include <vector>

namespace kestrix {

class Terminal;

using ByteSpan = std::span<const uint8_t>;
using ParameterSpan = std::span<const int64_t>;

// Turns the host's byte stream into printable runs and control functions, and dispatches each
// complete sequence to its terminal. A table-driven VT500-style state machine with two fast paths:
// printable runs in the ground state and parameter digits inside a CSI.
class EscapeSequenceParser {
public:
    using OscHandler = std::function<void(ByteSpan data)>;

    // Host-controlled sizes are bounded: further parameters of one sequence are dropped, and a
    // string longer than the limit is dropped as a whole.
    static constexpr size_t maximumParameterCount = 1024;
    static constexpr size_t maximumStringLength = 64 * 1024 * 1024;
    // Real sequences carry at most a few intermediates; more cannot match any function.
    static constexpr size_t maximumCollectLength = 32;

    // The terminal is not owned; without one every dispatch goes to the fallbacks.
    explicit EscapeSequenceParser(Terminal *terminal);
    ~EscapeSequenceParser();
    EscapeSequenceParser(const EscapeSequenceParser &) = delete;
    EscapeSequenceParser &operator=(const EscapeSequenceParser &) = delete;

    // Consumes all of `bytes`. Sequence state carries over to the next call; a print run or DCS
    // data run is delivered at the end of each call. Bytes fed from inside a handler are parsed
    // after the current call's bytes, never re-entrantly. For callers that never meet a hold (no
    // work elsewhere); one that feeds a held parser is caught by an assertion, and what it gave
    // waits unparsed.
    void parse(ByteSpan bytes);
    // As parse, but asks `stopAfterCommand` after each string command (APC, DCS, OSC) and stops
    // there when it says so: returns how many of `bytes` were taken, the rest being the caller's
    // to feed later. A feeder that shares its thread with painting yields this way after a costly
    // command instead of after a whole piece. While held it takes nothing, and it stops after a
    // command that holds: what the caller keeps is never copied here.
    size_t parse(ByteSpan bytes, const std::function<bool()> &stopAfterCommand);
    // Stops parsing after the sequence being handled: what follows it waits until every hold is
    // released. A handler holds while work it started elsewhere has yet to finish; holds count,
    // so work that starts more work holds twice.
    void hold() { ++holds_; }
    // Ends one hold; once none is left, parses what waited, unless that holds again.
    void release();
    bool isHeld() const { return holds_ > 0; }
    // Ends every hold and drops what waited behind them (the host they came from has gone).
    void dropHeldInput();
    // Back to ground, discarding a partial sequence; an active DCS handler is dropped unhooked.
    void reset();
    // Whether `bytes` lie in the OSC string being dispatched.
    bool isInOscString(ByteSpan bytes) const;
    // Hands the OSC string being dispatched over, into the empty `into`, without copying it (it may be
    // tens of megabytes, in pages fresh from the system): its bytes stay where they are, and the parser
    // goes on with an empty one. Only while an OSC string is dispatched. Should the call then be aborted, the
    // string cannot be put back: the rest of it, parsed again, is dropped.
    void takeOscString(StringBuffer &into);
    // The same for the APC string being dispatched (a Kitty graphics command with its payload).
    bool isInApcString(ByteSpan bytes) const;
    void takeApcString(StringBuffer &into);

    ParserState currentState() const { return currentState_; }
    ParserState initialState() const { return ParserState::ground; }
    // The separators (";" or ":") between the parameters of the CSI being dispatched, in order.
    ByteSpan parameterSeparators() const { return {separators_.data(), parameterCount_ - 1}; }
    const DcsHandler *activeDcsHandler() const { return activeDcsHandler_.get(); }
    const TransitionTable &table() const { return table_; }

    std::unordered_map<int64_t, OscHandler> oscHandlers;
    std::function<ParsingState(ParsingState)> errorHandler;
    Terminal *terminal = nullptr;
    // Print runs, and the reset of print state at each control sequence, go to the terminal
    // directly; a handler set here takes them instead (for a host that watches what is printed).
    std::function<void(ByteSpan)> printHandler;
    std::function<void()> printStateReset;
    std::function<void(ByteSpan collect, uint8_t finalByte)> escHandlerFallback;
    std::function<void()> executeHandlerFallback;
    std::function<void(ParameterSpan parameters, ByteSpan collect, uint8_t finalByte)> csiHandlerFallback;
    std::function<void(int64_t code, ByteSpan data)> oscHandlerFallback;
    std::function<void(uint8_t command, ByteSpan data)> apcHandlerFallback;

private:
    // Positions of the pending print run and DCS data run within the slice being parsed.
    struct PendingRuns {
        int64_t print = -1;
        int64_t dcs = -1;
        // Where the printable ASCII that starts the print run ends, when the scan found it; 0
        // when unknown.
        size_t printAsciiEnd = 0;
        // Overstrikes before this index are not joined again: they were found not to fit.
        size_t overstrikesFrom = 0;
    };

    // Whether DCS passthrough puts `byte` in the data run, as the table and handleError take it.
    bool passthroughTakesAsData(uint8_t byte) const;
    // `callerKeepsRest`: the caller is told how much was taken, and feeds the rest again later.
    size_t parseCall(ByteSpan bytes, const std::function<bool()> &stopAfterCommand, bool callerKeepsRest);
    // Returns where it stopped: the slice's end unless a stop after a command was asked.
    size_t parseSlice(ByteSpan bytes);
    // After a string command ends before `i`: whether the slice stops here, the rest waiting for
    // a release (when held) or going back to the caller (when it asked to stop).
    bool stopsAfterCommand(ByteSpan bytes, size_t &i);
    size_t dispatchSimpleCsi(ByteSpan bytes, size_t start, PendingRuns &runs);
    size_t takeBackspace(ByteSpan bytes, size_t backspace, PendingRuns &runs);
    size_t printOverstrikes(ByteSpan bytes, size_t backspace, PendingRuns &runs);
    bool performAction(ParserAction action, ParserState &state, ParserState next, ByteSpan bytes, size_t &i,
                       PendingRuns &runs);
    bool handleError(ParserState &state, ByteSpan bytes, size_t i, PendingRuns &runs);
    size_t collectString(ParserState state, ByteSpan bytes, size_t start);
    void endString(ParserState state, uint8_t terminator);
    void dispatchOscString();
    void dispatchApcString();
    void foldDigit(uint8_t digit);
    void addParameter(uint8_t separator);
    void addCollect(uint8_t byte);
    ParameterSpan parameters() const { return {parameters_.data(), parameterCount_}; }
    void clearSequence();
    void clearParameters();
    // Inline: every control sequence passes through it.
    [[gnu::always_inline]] inline void clearAllButParameters();
    // Inline: every control between runs of text passes through it.
    [[gnu::always_inline]] inline void flushPrint(ByteSpan bytes, size_t end, PendingRuns &runs);
    void putDcsData(ByteSpan data);

    void hookDcs(uint8_t finalByte);
    void unhookDcs();
    void replaceDcsHandler(std::unique_ptr<DcsHandler> handler);

    // The dispatchers into the terminal (EscapeSequenceDispatch.cpp).
    void dispatchExecute(uint8_t code);
    // CR then LF, as dispatchExecute takes them one after the other.
    void dispatchReturnAndLineFeed();
    void dispatchCsi(uint8_t finalByte);
    // Every sequence: routed by its whole shape, to csiHandlerFallback when no route takes it.
    [[gnu::noinline]] void dispatchCsiInFull(uint8_t finalByte);
    void dispatchEsc(uint8_t finalByte);
    void dispatchOsc(int64_t code, ByteSpan data);

    // Keeping what a call may change, so an aborting error handler leaves the parser as it was.
    void beginCall();
    void endCall();
    void restoreCallStart();
    void emptyString(StringBuffer &string, StringBuffer &atCallStart, bool &restarted);
    void takeString(StringBuffer &string, StringBuffer &into, size_t lengthAtCallStart, bool restarted,
                    bool &taken);

    const TransitionTable &table_;
    // Bit b is set when the table takes the control byte b in ground to the execute action and
    // back to ground: the parse loop takes those without a table lookup.
    uint32_t groundExecutes_ = 0;
    ParserState currentState_ = ParserState::ground;
    std::unique_ptr<DcsHandler> activeDcsHandler_;
    size_t dcsDataLength_ = 0;
    StringBuffer osc_;
    StringBuffer apc_;
    // Set wherever bytes go into the strings and cleared once both are emptied: while it is clear,
    // both are empty, and the clearing at each control sequence need not look at them.
    bool stringsMayHoldData_ = false;
    bool stringTooLong_ = false;
    // The parameters of the sequence being read, in place: the last one is the one being read.
    // Fixed arrays, as every control sequence fills them.
    std::array<int64_t, maximumParameterCount> parameters_{};
    std::array<uint8_t, maximumParameterCount - 1> separators_{};
    size_t parameterCount_ = 1;
    bool tooManyParameters_ = false;
    std::vector<uint8_t> collect_;
    // The text printOverstrikes prints: each struck cell holds the last byte struck on it.
    std::vector<uint8_t> overstruck_;

    bool parsing_ = false;
    int64_t holds_ = 0;
    // Set while a call that may stop after a command parses its caller's bytes.
    const std::function<bool()> *stopAfterCommand_ = nullptr;
    // Set while the caller's bytes are parsed by a call that gives back what it did not take.
    bool callerKeepsRest_ = false;
    bool stoppedAfterCommand_ = false;
    size_t stoppedAt_ = 0;
    bool callInProgress_ = false;
    std::vector<uint8_t> pendingInput_;

    struct CallStart {
        ParserState state = ParserState::ground;
        std::vector<int64_t> pars;
        std::vector<uint8_t> parsTxt;
        std::vector<uint8_t> collect;
        size_t oscLength = 0;
        size_t apcLength = 0;
        StringBuffer osc;
        StringBuffer apc;
        bool oscRestarted = false;
        bool apcRestarted = false;
        bool oscTaken = false;
        bool apcTaken = false;
        bool stringTooLong = false;
        bool tooManyParameters = false;
        size_t dcsDataLength = 0;
        std::unique_ptr<DcsHandler> dcsHandler;
        bool dcsHandlerReplaced = false;
    } callStart_;
};

} // namespace kestrix
