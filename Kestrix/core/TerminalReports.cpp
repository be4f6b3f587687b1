// Replies to the host: the reply sender, device attributes, status reports, the rectangle checksum,
// and the window operations and reports of CSI t with the title stacks.

#include "Kestrix/core/Terminal.h"
#include "Kestrix/core/TerminalDelegate.h"
#include "Kestrix/model/Utf8.h"

#include <algorithm>
#include <array>
#include <cstdio>

namespace kestrix {

namespace {

// Taking a prefix-length substring clamps at the text's end, so a text shorter than the prefix
// never matches.
bool startsWith(std::string_view text, std::string_view prefix)
{
    return text.substr(0, prefix.size()) == prefix;
}

// Clamps instead of wrapping: on overflow the result is INT64_MIN when exactly one factor is
// negative and INT64_MAX otherwise. A huge screen size therefore yields a bounded pixel report
// rather than a wrapped one.
int64_t saturatingMultiply(int64_t a, int64_t b)
{
    int64_t product = 0;
    if (__builtin_mul_overflow(a, b, &product)) {
        return (a < 0) != (b < 0) ? INT64_MIN : INT64_MAX;
    }
    return product;
}

// Private status reports whose answer never changes: request -> reply after the CSI.
struct FixedStatusReport {
    // Compared with the first parameter of a private status report; entries are scanned in order
    // and the first equal one answers.
    int64_t request;
    std::string_view reply;
};

// Reached only after the requests handled explicitly (6 and 63), so no entry here is consulted for
// those values.
constexpr std::array<FixedStatusReport, 8> fixedPrivateStatusReports = {{
    {15, "?10n"},
    {25, "?21n"},
    {26, "?27;1;0;0n"},
    {55, "?53n"},
    {56, "?57;1n"},
    {62, "0*{"},
    {75, "?70n"},
    {85, "?83n"},
}};

// CSI t: a parameter list with exactly these values asks for this command.
struct WindowRequest {
    // Only the first `count` values take part in a match. For example, {14, 0} with count 1
    // matches a lone 14 but not "14;0", while {9, 0} with count 2 needs both values.
    std::array<int64_t, 2> pars;
    size_t count;
    WindowManipulationCommand::Kind kind;
};

using Kind = WindowManipulationCommand::Kind;

// Requests the delegate carries out; no reply is sent to the host for these.
constexpr std::array<WindowRequest, 12> windowRequests = {{
    {{1, 0}, 1, Kind::deiconifyWindow},
    {{2, 0}, 1, Kind::iconifyWindow},
    {{5, 0}, 1, Kind::bringToFront},
    {{6, 0}, 1, Kind::sendToBack},
    {{7, 0}, 1, Kind::refreshWindow},
    {{9, 0}, 2, Kind::restoreMaximizedWindow},
    {{9, 1}, 2, Kind::maximizeWindow},
    {{9, 2}, 2, Kind::maximizeWindowVertically},
    {{9, 3}, 2, Kind::maximizeWindowHorizontally},
    {{10, 0}, 2, Kind::undoFullScreen},
    {{10, 1}, 2, Kind::switchToFullScreen},
    {{10, 2}, 2, Kind::toggleFullScreen},
}};

// Matched only after windowRequests fails, and handed to windowReport, which always tries to
// produce a reply.
constexpr std::array<WindowRequest, 6> windowReports = {{
    {{14, 0}, 1, Kind::reportTextAreaPixelDimension},
    {{14, 2}, 2, Kind::reportTerminalWindowPixelDimension},
    {{15, 0}, 1, Kind::reportSizeOfScreenInPixels},
    {{16, 0}, 1, Kind::reportCellSizeInPixels},
    {{18, 0}, 1, Kind::reportTextAreaCharacters},
    {{19, 0}, 1, Kind::reportScreenSizeCharacters},
}};

// Linear scan that needs the list length to equal the entry's count before comparing values. For
// example, pars {9, 1} finds maximizeWindow, and a bare {9} finds nothing. The returned pointer
// points into a static table.
template <size_t N>
const WindowRequest *findWindowRequest(const std::array<WindowRequest, N> &table, ParameterSpan pars)
{
    for (const WindowRequest &entry : table) {
        if (entry.count == pars.size() && std::equal(pars.begin(), pars.end(), entry.pars.begin())) {
            return &entry;
        }
    }
    return nullptr;
}

// The four-iterator std::equal also demands equal lengths, so {22} does not match {22, 0}.
bool parametersAre(ParameterSpan pars, std::initializer_list<int64_t> values)
{
    return std::equal(pars.begin(), pars.end(), values.begin(), values.end());
}

// When the stack is full, the oldest entry at the front is dropped, so the stack never exceeds
// maximumTitleStackDepth and the newest entry is always at the back.
void pushBounded(std::vector<std::string> &stack, const std::string &entry)
{
    if (stack.size() >= Terminal::maximumTitleStackDepth) {
        stack.erase(stack.begin());
    }
    stack.push_back(entry);
}

// Positions are 1-based and, in origin mode, relative to the region; never below 1.
int64_t reportedCursorRow(const Terminal &t)
{
    // Example: y 5 with scroll top 3 in origin mode gives 5 + 1 - 3 = 3. A cursor above the region
    // would give 0 or less, which the max raises to 1.
    return std::max<int64_t>(t.buffer()->y() + 1 - (t.originMode() ? t.buffer()->scrollTop() : 0), 1);
}

} // namespace

// An item holds either a single byte or a run of bytes, and appends whichever it holds.
void Terminal::ReplyItem::appendTo(std::vector<uint8_t> &reply) const
{
    if (isByte_) {
        reply.push_back(byte_);
    } else {
        reply.insert(reply.end(), bytes_.begin(), bytes_.end());
    }
}

// Every item is concatenated in order into one buffer and sent in a single delegate call. Without
// a delegate, nothing is built at all.
void Terminal::sendReply(std::initializer_list<ReplyItem> items)
{
    if (tdel_ == nullptr) {
        return;
    }
    std::vector<uint8_t> reply;
    for (const ReplyItem &item : items) {
        item.appendTo(reply);
    }
    tdel_->terminalSendToHost(*this, reply);
}

// The text's bytes are handed over as a span, without building an intermediate buffer.
void Terminal::sendReply(std::string_view text)
{
    if (tdel_ == nullptr) {
        return;
    }
    tdel_->terminalSendToHost(*this, ByteSpan(reinterpret_cast<const uint8_t *>(text.data()), text.size()));
}

// MARK: Device attributes and status reports

bool Terminal::declinesDeviceAttributesRequest(ParameterSpan pars, ByteSpan collect) const
{
    // An absent or zero first parameter is a request this terminal answers. Any positive value is
    // only logged, together with the intermediate bytes, and gets no reply.
    if (pars.empty() || pars[0] <= 0) {
        return false;
    }
    logInfo("SendDeviceAttributes got " + describeParameters(pars) + " and " +
            std::string(collect.begin(), collect.end()));
    return true;
}

void Terminal::cmdPrimaryDeviceAttributes(ParameterSpan pars)
{
    if (declinesDeviceAttributesRequest(pars, {})) {
        return;
    }
    const std::string_view name = options_.termName;
    // The reply depends on the terminal name's prefix, and a name matching none of these prefixes
    // gets no reply. For the xterm prefix, ";4" is added only while sixel support is reported.
    if (startsWith(name, "xterm")) {
        sendReply({csi(), "?65", options_.enableSixelReported ? ";4" : "", ";1;2;6;21;22;17;28c"});
    } else if (startsWith(name, "screen") || startsWith(name, "rxvt-unicode")) {
        sendReply({csi(), "?1;2c"});
    } else if (startsWith(name, "linux")) {
        sendReply({csi(), "?6c"});
    }
}

void Terminal::cmdSecondaryDeviceAttributes(ParameterSpan pars)
{
    // The leader appears only in the log line written when the request is declined.
    static constexpr uint8_t leader[] = {'>'};
    if (!declinesDeviceAttributesRequest(pars, leader)) {
        sendReply({csi(), ">65;20;1c"});
    }
}

void Terminal::cmdDeviceStatusReport(ParameterSpan pars)
{
    // An absent parameter becomes 0, which matches no branch, so no reply is sent.
    const int64_t request = pars.empty() ? 0 : pars[0];
    if (request == 5) {
        sendReply({csi(), "0n"});
    } else if (request == 6) {
        // A cursor waiting to wrap past the last column is still on it.
        const int64_t x = std::min(buffer_->x(), cols_ - 1);
        // In origin mode the column is counted from the left margin. Example: with 80 columns and
        // a cursor waiting to wrap at x 80, min gives 79 and the report says column 80.
        const int64_t col = std::max<int64_t>(x + 1 - (originMode_ ? buffer_->marginLeft() : 0), 1);
        sendReply({csi(), std::to_string(reportedCursorRow(*this)), ";", std::to_string(col), "R"});
    }
}

void Terminal::cmdDecDeviceStatusReport(ParameterSpan pars)
{
    const int64_t request = pars.empty() ? 0 : pars[0];
    if (request == 6) {
        const int64_t x = std::min(buffer_->x(), cols_ - 1);
        // Unlike the plain report, this one offsets the column by the left margin according to
        // usingMargins() rather than origin mode.
        const int64_t col = std::max<int64_t>(x + 1 - (usingMargins() ? buffer_->marginLeft() : 0), 1);
        sendReply({csi(), "?", std::to_string(reportedCursorRow(*this)), ";", std::to_string(col), ";1R"});
    } else if (request == 63) {
        // The second parameter is echoed back in the reply, 0 when absent.
        const int64_t id = pars.size() > 1 ? pars[1] : 0;
        sendReply({dcs(), std::to_string(id), "!~0000", st()});
    } else {
        // Requests found neither here nor above get no reply.
        for (const FixedStatusReport &report : fixedPrivateStatusReports) {
            if (report.request == request) {
                sendReply({csi(), report.reply});
                return;
            }
        }
    }
}

// MARK: Rectangle checksum

void Terminal::cmdDECRQCRA(ParameterSpan pars)
{
    // The reply is sent even when the query is refused or the rectangle is empty; the checksum
    // then stays 0. The rectangle's parameters start at index 2.
    const int64_t id = pars.empty() ? 1 : pars[0];
    uint32_t checksum = 0;
    if (tdel_ != nullptr && tdel_->terminalAllowsHostQueries(*this) && pars.size() >= 3) {
        if (const std::optional<CellRectangle> rectangle = getRectangleFromRequest(pars.subspan(2))) {
            checksum = rectangleChecksum(*rectangle);
        }
    }
    // The checksum is a 16-bit value: four hexadecimal digits.
    char text[16];
    // Only the low 16 bits are shown. For example, a sum of 0x12345 is sent as "2345".
    std::snprintf(text, sizeof text, "%04x", checksum & 0xFFFFU);
    sendReply({dcs(), std::to_string(id), "!~", text, st()});
}

// The sum of the scalar values of the cells' text; an empty cell counts as a space. The sum wraps.
uint32_t Terminal::rectangleChecksum(const CellRectangle &rectangle)
{
    uint32_t sum = 0;
    CircularBufferLineList &lines = buffer_->lines();
    for (int64_t row = rectangle.top; row <= rectangle.bottom; ++row) {
        const int64_t index = buffer_->yBase() + row;
        // Rows past the end of the buffer's lines end the sum; they add nothing.
        if (index >= lines.count()) {
            break;
        }
        const BufferLine &line = lines[index];
        for (int64_t col = rectangle.left; col <= rectangle.right; ++col) {
            const int32_t code = line[col].code;
            // An empty cell (code 0) counts as 0x20.
            if (code == 0) {
                sum += ' ';
            } else if (isUnicodeScalar(code)) {
                sum += static_cast<uint32_t>(code);
            } else {
                // A code that is not a scalar value is expanded to its text, and each scalar value
                // decoded from its UTF-8 is added.
                const std::string text = stringForCellCode(code);
                for (size_t i = 0; i < text.size();) {
                    sum += utf8::next(text, i);
                }
            }
        }
    }
    return sum;
}

std::optional<Terminal::CellRectangle> Terminal::getRectangleFromRequest(ParameterSpan pars) const
{
    // Yields nullopt for an index past the list, so absent and present parameters can be told
    // apart.
    const auto parameter = [pars](size_t index) -> std::optional<int64_t> {
        return index < pars.size() ? std::optional(pars[index]) : std::nullopt;
    };
    // An absent, zero, one or negative start all become 1.
    const auto start = [&parameter](size_t index) {
        const std::optional<int64_t> value = parameter(index);
        return value && *value >= 2 ? *value : 1;
    };
    // An absent or negative end takes the screen's limit, and any larger value is cut down to that
    // limit.
    const auto end = [&parameter](size_t index, int64_t limit) {
        const std::optional<int64_t> value = parameter(index);
        return std::min(value && *value >= 0 ? *value : limit, limit);
    };
    // A start beyond the screen gives no rectangle either way; bounding it keeps the sums small.
    int64_t top = std::min(start(0), rows_ + 1);
    int64_t left = std::min(start(1), cols_ + 1);
    int64_t bottom = end(2, rows_);
    int64_t right = end(3, cols_);
    // In origin mode the edges are offset by the scroll top and the left margin. They can then
    // pass the screen's edge, which the clamp below handles.
    if (originMode_) {
        top += buffer_->scrollTop();
        bottom += buffer_->scrollTop();
        left += buffer_->marginLeft();
        right += buffer_->marginLeft();
    }
    // An inverted rectangle gives no rectangle, so callers do nothing.
    if (bottom < top || right < left) {
        return std::nullopt;
    }
    // Converts to 0-based edges clamped to the last row and column. Example on 24x80 without
    // origin mode: pars {2, 3, 5, 10} give top 1, left 2, bottom 4, right 9.
    return CellRectangle{std::min(top - 1, rows_ - 1), std::min(left - 1, cols_ - 1),
                         std::min(bottom - 1, rows_ - 1), std::min(right - 1, cols_ - 1)};
}

// MARK: Window operations

void Terminal::cmdWindowManipulation(ParameterSpan pars)
{
    // Without a delegate, no window command is acted on or answered, not even the reports.
    if (tdel_ == nullptr) {
        return;
    }
    // Order matters: exact table requests, then table reports, then the three-parameter move and
    // resize forms, then the title and stack commands.
    if (const WindowRequest *request = findWindowRequest(windowRequests, pars)) {
        tdel_->terminalWindowRequest(*this, WindowManipulationCommand::of(request->kind));
    } else if (const WindowRequest *report = findWindowRequest(windowReports, pars)) {
        windowReport(WindowManipulationCommand::of(report->kind), pars);
    } else if (pars.size() == 3 && pars[0] == 3) {
        // Both coordinates are passed on as received.
        tdel_->terminalWindowRequest(*this, WindowManipulationCommand::moveWindowTo(pars[1], pars[2]));
    } else if (pars.size() == 3 && pars[0] == 4) {
        // Height first on the wire.
        tdel_->terminalWindowRequest(*this, WindowManipulationCommand::resizeWindowTo(pars[2], pars[1]));
    } else if (pars.size() == 3 && pars[0] == 8) {
        // Rows first on the wire.
        tdel_->terminalWindowRequest(*this, WindowManipulationCommand::resizeTerminal(pars[2], pars[1]));
    } else if (parametersAre(pars, {20})) {
        // 20 and 21 differ only in the letter handed to sendOscReply.
        sendOscReply("L");
    } else if (parametersAre(pars, {21})) {
        sendOscReply("l");
    } else if (parametersAre(pars, {22, 0}) || parametersAre(pars, {22, 0, 0})) {
        // Either 22;0 or 22;0;0 saves both names; 22;1 saves only the icon name and 22;2 only the
        // title, matching pushTitles(title, icon).
        pushTitles(true, true);
    } else if (parametersAre(pars, {22, 1})) {
        pushTitles(false, true);
    } else if (parametersAre(pars, {22, 2})) {
        pushTitles(true, false);
    } else if (parametersAre(pars, {23, 0}) || parametersAre(pars, {23, 0, 0})) {
        popTitles(true, true);
    } else if (parametersAre(pars, {23, 1})) {
        popTitles(false, true);
    } else if (parametersAre(pars, {23, 2})) {
        popTitles(true, false);
    } else {
        // Everything else is only logged and gets no reply.
        logInfo("Unhandled Window command: " + describeParameters(pars));
    }
}

// The delegate answers first; without an answer the terminal reports from its own size.
void Terminal::windowReport(const WindowManipulationCommand &command, ParameterSpan pars)
{
    // When the delegate answers, its bytes are sent verbatim as the whole reply and no fallback is
    // computed.
    if (const std::optional<std::vector<uint8_t>> answer = tdel_->terminalWindowRequest(*this, command)) {
        sendReply({*answer});
        return;
    }
    const std::optional<CellPixelSize> cellSize = tdel_->terminalCellPixelSize(*this);
    // Without a cell size from the delegate, the fallback cell is 10 pixels wide and 16 high.
    const int64_t cellWidth = cellSize ? cellSize->width : 10;
    const int64_t cellHeight = cellSize ? cellSize->height : 16;
    // Safe to index, since every report entry carries at least one value. 14;2 also lands in case
    // 14 and gets the "4;" form.
    switch (pars[0]) {
    case 14:
    case 15:
        // Height comes first. Example: 24 rows and 80 columns with the fallback cell give
        // "4;384;800t".
        sendReply({csi(), pars[0] == 14 ? "4;" : "5;", std::to_string(saturatingMultiply(cellHeight, rows_)),
                   ";", std::to_string(saturatingMultiply(cellWidth, cols_)), "t"});
        break;
    case 16:
        sendReply({csi(), "6;", std::to_string(cellHeight), ";", std::to_string(cellWidth), "t"});
        break;
    case 18:
        // 18 and 19 report the same rows and columns and differ only in the leading number.
        sendReply({csi(), "8;", std::to_string(rows_), ";", std::to_string(cols_), "t"});
        break;
    case 19:
        sendReply({csi(), "9;", std::to_string(rows_), ";", std::to_string(cols_), "t"});
        break;
    default:
        break;
    }
}

// Only saves; the current title and icon name are left as they are.
void Terminal::pushTitles(bool title, bool icon)
{
    if (title) {
        pushBounded(terminalTitleStack_, terminalTitle_);
    }
    if (icon) {
        pushBounded(terminalIconStack_, iconTitle_);
    }
}

// A popped title becomes the current one again, so a later push saves what is shown.
void Terminal::popTitles(bool title, bool icon)
{
    // Popping from an empty stack does nothing and leaves the current name unchanged.
    if (title && !terminalTitleStack_.empty()) {
        std::string popped = std::move(terminalTitleStack_.back());
        terminalTitleStack_.pop_back();
        updateTitle(std::move(popped));
    }
    if (icon && !terminalIconStack_.empty()) {
        std::string popped = std::move(terminalIconStack_.back());
        terminalIconStack_.pop_back();
        updateIconTitle(std::move(popped));
    }
}

} // namespace kestrix
