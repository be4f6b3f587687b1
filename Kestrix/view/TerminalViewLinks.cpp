// Links under the pointer: the highlight (by the link highlight mode), the preview label of an OSC 8
// link's target while Ctrl is held, the pointer tracking that hover needs, which clicks open a
// link through the host, and how a link opens on the desktop.

#include "Kestrix/model/TinyAtom.h"
#include "Kestrix/view/DisplayableText.h"
#include "Kestrix/view/TerminalView.h"
#include "Kestrix/view/TerminalViewDelegate.h"

#include <QCursor>
#include <QFontDatabase>
#include <QLabel>

namespace kestrix {
namespace {

constexpr int previewFontPixelSize = 12;

} // namespace

// Maps a screen cell to its buffer position, reads the link atom stored there and returns the
// interned payload string; it returns nullopt when there is no terminal, the cell has no buffer
// position or no link covers it.
std::optional<std::string> TerminalView::explicitLinkPayload(int64_t col, int64_t row)
{
    if (!terminal_) {
        return std::nullopt;
    }
    Terminal &t = *terminal_;
    const std::optional<Position> position =
        t.bufferPosition(LinkLookupLocation::screen({col, row}), *t.buffer());
    if (!position) {
        return std::nullopt;
    }
    const std::optional<uint16_t> atom = t.linkAtom(position->col, position->row, *t.buffer());
    return atom ? TinyAtom::lookup(*atom) : std::nullopt;
}

TerminalView::LinkPayload TerminalView::parseLinkPayload(std::string_view payload)
{
    LinkPayload parsed;
    const size_t separator = payload.find(';');
    if (separator == std::string_view::npos) {
        return parsed;
    }
    parsed.url = std::string(payload.substr(separator + 1));
    std::string_view parameters = payload.substr(0, separator);
    while (!parameters.empty()) {
        const size_t end = parameters.find(':');
        const std::string_view item = parameters.substr(0, end);
        // Items without '=' (including the empty items of "::") are skipped, and a repeated key
        // keeps its last value.
        if (const size_t equals = item.find('='); equals != std::string_view::npos) {
            parsed.parameters[std::string(item.substr(0, equals))] = std::string(item.substr(equals + 1));
        }
        parameters = end == std::string_view::npos ? std::string_view() : parameters.substr(end + 1);
    }
    return parsed;
}

// Link ranges hold buffer rows, so yDisp is subtracted to reach screen rows. For example, row 105
// with yDisp 100 is screen row 5. Rows scrolled out of the visible rows are skipped, and both the
// old and the new ranges are dirtied so one is erased and the other drawn.
void TerminalView::markLinkHighlightRowsDirty(const std::optional<std::vector<LinkRowRange>> &old,
                                              const std::optional<std::vector<LinkRowRange>> &current)
{
    if (!terminal_) {
        return;
    }
    Terminal &t = *terminal_;
    for (const auto *ranges : {&old, &current}) {
        if (!*ranges) {
            continue;
        }
        for (const LinkRowRange &range : **ranges) {
            const int64_t screenRow = range.row - t.buffer()->yDisp();
            if (screenRow >= 0 && screenRow < t.rows()) {
                t.markRowDirty(screenRow);
            }
        }
    }
}

// An explicit link at the cell wins over an implicit match at the same position.
std::optional<LinkMatch> TerminalView::linkMatchAt(Position screenCell)
{
    if (!terminal_) {
        return std::nullopt;
    }
    Terminal &t = *terminal_;
    const std::optional<Position> position =
        t.bufferPosition(LinkLookupLocation::screen(screenCell), *t.buffer());
    if (!position) {
        return std::nullopt;
    }
    if (auto match = t.explicitLinkMatch(*position, *t.buffer())) {
        return match;
    }
    return t.implicitLinkMatch(*position, *t.buffer());
}

// When modifierActive is given, it overrides commandActive_. Only the two hover modes ever set a
// range here; in the always modes, highlight stays empty, so any held range is cleared.
void TerminalView::updateLinkHighlight(Position screenCell, std::optional<bool> modifierActive)
{
    const bool modifier = modifierActive.value_or(commandActive_);
    const bool follows = linkHighlightMode_ == LinkHighlightMode::hover ||
                         (linkHighlightMode_ == LinkHighlightMode::hoverWithModifier && modifier);
    std::optional<std::vector<LinkRowRange>> highlight;
    if (follows) {
        if (const std::optional<LinkMatch> match = linkMatchAt(screenCell)) {
            highlight = match->rowRanges;
        }
    }
    // If the pointer stays on the same link, the ranges compare equal and nothing is redrawn.
    if (highlight == linkHighlightRange_) {
        return;
    }
    // The old range is kept aside so its rows can be dirtied along with the new ones.
    std::optional<std::vector<LinkRowRange>> old = std::move(linkHighlightRange_);
    linkHighlightRange_ = std::move(highlight);
    markLinkHighlightRowsDirty(old, linkHighlightRange_);
    queueDisplayUpdate();
}

void TerminalView::updateReportedLink(Position screenCell)
{
    // Explicit links are always reported; implicit ones are reported only in implicitLinks mode,
    // and nothing is reported in none mode.
    if (linkReporting_ == LinkReporting::none) {
        lastReportedLink_.reset();
        return;
    }
    if (!terminal_) {
        lastReportedLink_.reset();
        return;
    }
    Terminal &t = *terminal_;
    const std::optional<Position> position =
        t.bufferPosition(LinkLookupLocation::screen(screenCell), *t.buffer());
    std::optional<LinkMatch> match;
    if (position) {
        match = t.explicitLinkMatch(*position, *t.buffer());
        if (!match && linkReporting_ == LinkReporting::implicitLinks) {
            match = t.implicitLinkMatch(*position, *t.buffer());
        }
    }
    lastReportedLink_ = match ? std::optional<std::string>(match->text) : std::nullopt;
}

QFont TerminalView::tryUrlFont()
{
    // The first installed family in this order wins, with the system general font as the fallback,
    // all at the same pixel size.
    for (const char *family : {"Optima", "Helvetica", "Helvetica Neue"}) {
        if (QFontDatabase::hasFamily(QString::fromLatin1(family))) {
            QFont font(QString::fromLatin1(family));
            font.setPixelSize(previewFontPixelSize);
            return font;
        }
    }
    QFont font = QFontDatabase::systemFont(QFontDatabase::GeneralFont);
    font.setPixelSize(previewFontPixelSize);
    return font;
}

void TerminalView::showUrlPreview(std::string_view payload)
{
    const LinkPayload parsed = parseLinkPayload(payload);
    if (!parsed.url) {
        return;
    }
    // The target is the host's text: never read as markup, and without what would hide its form.
    const QString text = displayableHostText(QString::fromStdString(*parsed.url));
    // The label is built once and reused until hideUrlPreview deletes it. Being transparent to
    // mouse events, it lets motion over it still reach the view.
    if (!urlPreview_) {
        urlPreview_ = new QLabel(this);
        urlPreview_->setTextFormat(Qt::PlainText);
        urlPreview_->setTextInteractionFlags(Qt::NoTextInteraction);
        urlPreview_->setAttribute(Qt::WA_TransparentForMouseEvents);
        urlPreview_->setFont(tryUrlFont());
        urlPreview_->setAutoFillBackground(true);
        // The terminal's colours swapped.
        QPalette palette = urlPreview_->palette();
        palette.setColor(QPalette::Window, nativeForegroundColor());
        palette.setColor(QPalette::WindowText, nativeBackgroundColor());
        urlPreview_->setPalette(palette);
    }
    urlPreview_->setText(text);
    // The size is fitted before the move because the position depends on the label's new height.
    urlPreview_->adjustSize();
    // At the lower-left corner of the view.
    urlPreview_->move(0, height() - urlPreview_->height());
    urlPreview_->show();
    urlPreview_->raise();
}

void TerminalView::hideUrlPreview()
{
    // Clearing the pointer makes the next showUrlPreview build a fresh label, and makes a second
    // hide do nothing.
    if (urlPreview_) {
        delete urlPreview_;
        urlPreview_ = nullptr;
    }
}

// Ctrl went down.
void TerminalView::commandKeyPressed()
{
    // The flag is set first so that pointerMovedOverLinks takes its preview branch.
    commandActive_ = true;
    installTrackingArea();
    // No motion reached the view while nothing tracked the pointer: ask where it is.
    const QPointF pointer = mapFromGlobal(QCursor::pos());
    if (rect().contains(pointer.toPoint())) {
        pointerMovedOverLinks(pointer);
    }
    // In this mode updateLinkHighlight keeps no range whose rows could be dirtied, so the whole
    // view is redrawn.
    if (linkHighlightMode_ == LinkHighlightMode::alwaysWithModifier) {
        fullRefresh();
    }
}

void TerminalView::commandKeyReleased()
{
    // A release without a matching press leaves tracking, the preview and the highlight untouched.
    if (!commandActive_) {
        return;
    }
    commandActive_ = false;
    // Runs after the flag is cleared, so tracking stays on only for any-event mouse mode or hover
    // mode.
    releaseLinkTracking();
    hideUrlPreview();
    lastReportedLink_.reset();
    // A hoverWithModifier highlight lives only while Ctrl is held; a hover-mode highlight stays.
    if (linkHighlightMode_ == LinkHighlightMode::hoverWithModifier && linkHighlightRange_) {
        std::optional<std::vector<LinkRowRange>> old = std::move(linkHighlightRange_);
        linkHighlightRange_.reset();
        markLinkHighlightRowsDirty(old, std::nullopt);
        queueDisplayUpdate();
    }
    if (linkHighlightMode_ == LinkHighlightMode::alwaysWithModifier) {
        fullRefresh();
    }
}

void TerminalView::pointerMovedOverLinks(QPointF point)
{
    // Without cell dimensions the point cannot be turned into a cell.
    if (!terminal_ || !cellDimension_) {
        return;
    }
    const MouseHit hit = calculateMouseHit(point);
    const Position cell{hit.grid.col, screenRow(hit)};
    // The preview and the reported link follow the pointer only while Ctrl is held, while the
    // highlight is re-evaluated on every motion.
    if (commandActive_) {
        if (const std::optional<std::string> payload = explicitLinkPayload(cell.col, cell.row)) {
            showUrlPreview(*payload);
        } else {
            // A preview names the link under the pointer, never one it has left.
            hideUrlPreview();
        }
        updateReportedLink(cell);
    }
    updateLinkHighlight(cell, std::nullopt);
}

bool TerminalView::needsPointerTracking() const
{
    // Tracking is needed for any-event mouse reporting, while Ctrl is held, or in hover mode.
    return (terminal_ && terminal_->mouseMode() == Terminal::MouseMode::anyEvent) || commandActive_ ||
           linkHighlightMode_ == LinkHighlightMode::hover;
}

void TerminalView::installTrackingArea()
{
    setMouseTracking(true);
}

void TerminalView::releaseLinkTracking()
{
    if (!needsPointerTracking()) {
        setMouseTracking(false);
    }
}

void TerminalView::updateLinkHighlightTracking()
{
    // After a mode change the old range may not fit the new mode, so it is dropped and everything
    // is redrawn instead of marking rows.
    linkHighlightRange_.reset();
    if (needsPointerTracking()) {
        installTrackingArea();
    } else {
        releaseLinkTracking();
    }
    fullRefresh();
}

void TerminalView::openURL(const std::string &string)
{
    // A string that linkURL does not accept is dropped; otherwise the handlers set by
    // setLinkHandlers decide whether it opens.
    if (const std::optional<QUrl> url = LinkOpening::linkURL(string)) {
        LinkOpening::openIfAllowed(*url, openURL_, confirmLink_);
    }
}

void TerminalView::setLinkHandlers(LinkOpening::OpenURL open, LinkOpening::ConfirmLink confirm)
{
    openURL_ = std::move(open);
    confirmLink_ = std::move(confirm);
}

// Decides whether a click on a cell opens a link. The hover modes require the match's ranges to
// equal the current highlight, and hoverWithModifier also needs Ctrl. The always modes open only
// explicit links, and alwaysWithModifier needs Ctrl too.
std::optional<std::pair<std::string, std::map<std::string, std::string>>>
TerminalView::linkAt(int64_t col, int64_t row, bool commandPressed)
{
    const std::optional<LinkMatch> match = linkMatchAt({col, row});
    if (!match) {
        return std::nullopt;
    }
    const bool highlighted = linkHighlightRange_ && *linkHighlightRange_ == match->rowRanges;
    bool opens = false;
    switch (linkHighlightMode_) {
    case LinkHighlightMode::hover:
        opens = highlighted;
        break;
    case LinkHighlightMode::hoverWithModifier:
        opens = commandPressed && highlighted;
        break;
    case LinkHighlightMode::always:
        opens = match->isExplicit;
        break;
    case LinkHighlightMode::alwaysWithModifier:
        opens = match->isExplicit && commandPressed;
        break;
    }
    if (!opens) {
        return std::nullopt;
    }
    // An explicit link yields its target and parameters; a payload without a url falls back to the
    // matched text with no parameters.
    if (match->isExplicit) {
        if (const std::optional<std::string> payload = explicitLinkPayload(col, row)) {
            LinkPayload parsed = parseLinkPayload(*payload);
            if (parsed.url) {
                return std::pair{std::move(*parsed.url), std::move(parsed.parameters)};
            }
        }
    }
    return std::pair{match->text, std::map<std::string, std::string>{}};
}

} // namespace kestrix
