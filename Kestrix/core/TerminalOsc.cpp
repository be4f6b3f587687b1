// Operating-system commands without colours, links or images: the host's document and directory,
// progress reports, the clipboard and desktop notifications; the framing of every OSC reply; and the
// handlers a host registers for codes of its own.

#include "Kestrix/core/OscText.h"
#include "Kestrix/core/Terminal.h"
#include "Kestrix/core/TerminalDelegate.h"
#include "Kestrix/model/Base64.h"
#include "Kestrix/model/Utf8.h"

#include <algorithm>

namespace kestrix {

namespace {

// The text of a document or directory: valid UTF-8 (ASCII included), else nothing.
std::optional<std::string> hostLocationText(ByteSpan data)
{
    // The bytes are copied into a string of their own, so the stored document or directory does
    // not depend on the request's buffer.
    std::string text(osctext::asText(data));
    if (!utf8::isValid(text)) {
        return std::nullopt;
    }
    return text;
}

std::optional<uint8_t> progressValue(std::string_view piece)
{
    const std::optional<int64_t> value = osctext::parseDecimal(piece);
    if (!value) {
        return std::nullopt;
    }
    // A number above 100 is clamped, so "150" reports 100; the clamp also keeps the cast to
    // uint8_t in range.
    return static_cast<uint8_t>(std::clamp<int64_t>(*value, 0, 100));
}

} // namespace

void Terminal::registerOscHandler(int64_t code, EscapeSequenceParser::OscHandler handler)
{
    // Indexing by code means a second registration for the same code replaces the first handler.
    parser_->oscHandlers[code] = std::move(handler);
}

void Terminal::sendOscReply(std::string_view text)
{
    // Always ST, never BEL, whatever ended the request.
    sendReply({osc(), text, st()});
}

void Terminal::oscCurrentDocument(ByteSpan data)
{
    // Without a delegate, or when it refuses host queries, the previous document is kept and no
    // notice is sent.
    if (tdel_ == nullptr || !tdel_->terminalAllowsHostQueries(*this)) {
        return;
    }
    // Text that is not valid UTF-8 changes nothing and sends no notice.
    if (std::optional<std::string> text = hostLocationText(data)) {
        hostCurrentDocument_ = std::move(*text);
        tdel_->terminalCurrentDocumentDidChange(*this);
    }
}

void Terminal::oscCurrentDirectory(ByteSpan data)
{
    // Same gate as for the document: no delegate or no permission leaves the directory as it was.
    if (tdel_ == nullptr || !tdel_->terminalAllowsHostQueries(*this)) {
        return;
    }
    if (std::optional<std::string> text = hostLocationText(data)) {
        hostCurrentDirectory_ = std::move(*text);
        tdel_->terminalCurrentDirectoryDidChange(*this);
    }
}

std::optional<ProgressReport> Terminal::parseProgressReport(ByteSpan data)
{
    const std::string_view text = osctext::asText(data);
    // A single non-ASCII byte anywhere rejects the whole report.
    if (!osctext::isAscii(text)) {
        return std::nullopt;
    }
    const std::vector<std::string_view> pieces = osctext::split(text, ';', true);
    // For example "4;1;50" splits into "4", "1" and "50"; anything not led by "4" is not a
    // progress report.
    if (pieces.size() < 2 || pieces[0] != "4") {
        return std::nullopt;
    }
    // The state must be exactly one digit from 0 to 4, so "12" or "" are rejected.
    if (pieces[1].size() != 1 || pieces[1][0] < '0' || pieces[1][0] > '4') {
        return std::nullopt;
    }
    // The digit becomes the enum value of the same number, so the order of ProgressReportState's
    // values must match the digits.
    const auto state = static_cast<ProgressReportState>(pieces[1][0] - '0');
    std::optional<uint8_t> progress;
    // A missing or empty third piece leaves the progress unset, but a third piece that is not a
    // number rejects the whole report.
    if (pieces.size() > 2 && !pieces[2].empty()) {
        progress = progressValue(pieces[2]);
        if (!progress) {
            return std::nullopt;
        }
    }
    // Remove drops any progress that was given, set without a progress means 0 (so "4;1" reports
    // set at 0), and the other states keep the progress as parsed.
    switch (state) {
    case ProgressReportState::remove:
        return ProgressReport{state, std::nullopt};
    case ProgressReportState::set:
        return ProgressReport{state, progress.value_or(0)};
    default:
        return ProgressReport{state, progress};
    }
}

void Terminal::oscClipboard(ByteSpan data)
{
    const std::string_view text = osctext::asText(data);
    // Without a ';' there is no payload, and the request is ignored.
    const size_t separator = text.find(';');
    if (separator == std::string_view::npos) {
        return;
    }
    std::string_view selection = text.substr(0, separator);
    // An empty or non-ASCII selection falls back to "c", which is also what the reply echoes.
    if (selection.empty() || !osctext::isAscii(selection)) {
        selection = "c";
    }
    // The separator's offset in the text view is also its offset in data, because asText views the
    // same bytes.
    const ByteSpan payload = data.subspan(separator + 1);
    // Only a payload of exactly "?" is a read; the reply, as "52;c;<base64>", is sent only when
    // the delegate returns contents.
    if (osctext::asText(payload) == "?") {
        if (tdel_ == nullptr) {
            return;
        }
        if (const std::optional<std::vector<uint8_t>> contents = tdel_->terminalReadClipboard(*this)) {
            std::string reply = "52;";
            reply += selection;
            reply += ';';
            reply += Base64::encode(*contents);
            sendOscReply(reply);
        }
        return;
    }
    // A payload that fails to decode as Base64 is ignored, as is any payload when there is no
    // delegate.
    const std::optional<std::vector<uint8_t>> decoded = Base64::decode(payload);
    if (decoded && tdel_ != nullptr) {
        tdel_->terminalCopyToClipboard(*this, *decoded);
    }
}

void Terminal::oscDesktopNotification(ByteSpan data)
{
    const std::string_view text = osctext::asText(data);
    if (tdel_ == nullptr || !utf8::isValid(text)) {
        return;
    }
    // notify;title;body, where the body may itself hold ";".
    constexpr std::string_view command = "notify;";
    if (!text.starts_with(command)) {
        return;
    }
    const std::string_view rest = text.substr(command.size());
    // Only the first ';' after the command is split on, so "notify;Hi;a;b" gives the title "Hi"
    // and the body "a;b"; text with no second ';' is dropped.
    const size_t separator = rest.find(';');
    if (separator == std::string_view::npos) {
        return;
    }
    tdel_->terminalDesktopNotification(*this, std::string(rest.substr(0, separator)),
                                       std::string(rest.substr(separator + 1)));
}

} // namespace kestrix
