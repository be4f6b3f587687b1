/*
 * Implements the caret widget's blinking and painting. Blinking is gated by one check,
 * mayBlinkNow, over the blink flag, visibility, window or focus state and idle time. refreshBlink
 * is the one place that starts or stops the QTimer, whose ticks set opacity along a triangle wave.
 * Each paint first lays down a cached image of the terminal's drawing of the caret's frame, then
 * the caret at that opacity. setText and focus or clock changes count as activity, and setText
 * also marks the cached image stale.
 */
#include "Kestrix/view/CaretView.h"

#include "Kestrix/core/UnicodeUtil.h"
#include "Kestrix/rendering/CellTextPainter.h"
#include "Kestrix/view/TerminalView.h"

#include <QElapsedTimer>
#include <QPaintEngine>
#include <QPainter>
#include <QtMath>

namespace kestrix {

// Unless setClock replaces it, the clock counts milliseconds from one QElapsedTimer shared by
// every CaretView and started at the first reading.
CaretView::CaretView(CursorStyle style, TerminalView *view, const QRect &frame)
    : QWidget(view)
    , terminal_(view)
    , style_(style)
    , defaultCaretColor_(view->palette().color(QPalette::Highlight))
    , caretColor_(defaultCaretColor_)
    , clock_([] {
        static const QElapsedTimer steady = [] {
            QElapsedTimer started;
            started.start();
            return started;
        }();
        return steady.elapsed();
    })
{
    setGeometry(frame);
    setAttribute(Qt::WA_TransparentForMouseEvents);
    // Nothing beneath is painted for the caret's cell: the caret paints the view's drawing itself.
    setAttribute(Qt::WA_OpaquePaintEvent);
    setFocusPolicy(Qt::NoFocus);
    blinkTimer_.setParent(this);
    blinkTimer_.setInterval(blinkStepMs);
    connect(&blinkTimer_, &QTimer::timeout, this, &CaretView::stepBlink);
    // Starts the idle count here, so a new caret is not already idle.
    lastActivityMs_ = nowMs();
    update();
}

bool CaretView::isBlinking(CursorStyle style)
{
    return style == CursorStyle::blinkBlock || style == CursorStyle::blinkUnderline ||
           style == CursorStyle::blinkBar;
}

void CaretView::setStyle(CursorStyle style)
{
    style_ = style;
    update();
}

void CaretView::setCaretColor(const QColor &color)
{
    caretColor_ = color;
    update();
}

void CaretView::setCaretTextColor(std::optional<QColor> color)
{
    caretTextColor_ = std::move(color);
    update();
}

// mayBlinkNow reads tracksFocus_, so the timer may need to start or stop.
void CaretView::setTracksFocus(bool tracks)
{
    tracksFocus_ = tracks;
    refreshBlink();
    update();
}

void CaretView::setFocused(bool focused)
{
    focused_ = focused;
    noteActivity();
    update();
}

// The timer is stopped first so that refreshBlink, through noteActivity, restarts it and takes
// blinkStartMs_ from the new clock rather than the old one.
void CaretView::setClock(Clock clock)
{
    clock_ = std::move(clock);
    blinkTimer_.stop();
    noteActivity();
}

void CaretView::noteActivity()
{
    lastActivityMs_ = nowMs();
    refreshBlink();
}

bool CaretView::idleTooLong() const
{
    return nowMs() - lastActivityMs_ >= blinkIdleLimitMs;
}

void CaretView::setText(const CharData &cell)
{
    // A width of 0 is drawn as one column.
    glyphColumnWidth_ = std::max<int64_t>(1, cell.width);
    attribute_ = cell.attribute;
    // A cell with code 0, or a caret without a view, shows a space; once this has run, text_ is
    // always set, and before it drawCaretContents draws nothing.
    std::string text = " ";
    if (terminal_ && cell.code != 0) {
        text = terminal_->getTerminal().stringForCellCode(cell.code);
    }
    text_ = QString::fromStdString(UnicodeUtil::forceEmojiPresentation(text));
    // Set on every display update: whatever the terminal changed may lie beneath.
    contentsBeneathChanged();
    noteActivity();
    update();
}

// Stopping the timer before refreshBlink resets the blink's start to now, so a new animation
// begins fully shown.
void CaretView::updateCaretAnimation(bool blink)
{
    blinks_ = blink;
    blinkTimer_.stop();
    setOpacity(1);
    refreshBlink();
}

bool CaretView::isBlinkRunning() const
{
    return blinkTimer_.isActive();
}

// Without a compositor every change of the caret's look is a repaint, so it blinks only where
// someone types: an unfocused caret, one in a window in the back, or one left idle, stands still.
bool CaretView::mayBlinkNow() const
{
    // An idle caret is refused here, so stepBlink's idle check stops the timer through
    // refreshBlink.
    if (!blinks_ || !onScreen_ || !terminal_ || idleTooLong()) {
        return false;
    }
    return tracksFocus_ ? terminal_->hasFocusInActiveWindow() : terminal_->isActiveWindow();
}

void CaretView::refreshBlink()
{
    if (mayBlinkNow()) {
        // A running timer keeps its phase; only a fresh start resets the origin.
        if (!blinkTimer_.isActive()) {
            blinkStartMs_ = nowMs();
            blinkTimer_.start();
        }
        return;
    }
    blinkTimer_.stop();
    setOpacity(1);
}

double CaretView::blinkOpacityAt(int64_t elapsedMs)
{
    // With a half period of 700: 350 ms gives 0.5, 980 ms gives phase 980 and fraction 1.4, so
    // 0.4, and 1400 ms wraps to 1.
    const int64_t phase = elapsedMs % (2 * blinkHalfPeriodMs);
    const double fraction = static_cast<double>(phase) / blinkHalfPeriodMs;
    return fraction <= 1 ? 1 - fraction : fraction - 1;
}

void CaretView::stepBlink()
{
    // Past the idle limit refreshBlink stops the timer and leaves the caret at opacity 1.
    if (idleTooLong()) {
        refreshBlink();
        return;
    }
    const double opacity = blinkOpacityAt(nowMs() - blinkStartMs_);
    if (opacity_ != opacity) {
        opacity_ = opacity;
        // Painted at once, in the timer's own turn: an update would post an event and take one more
        // turn of the event loop for each step.
        repaint();
    }
}

void CaretView::setOpacity(double opacity)
{
    // Unlike stepBlink, this posts an update instead of painting at once.
    if (opacity_ != opacity) {
        opacity_ = opacity;
        update();
    }
}

void CaretView::showEvent(QShowEvent *event)
{
    QWidget::showEvent(event);
    onScreen_ = true;
    refreshBlink();
}

void CaretView::hideEvent(QHideEvent *event)
{
    QWidget::hideEvent(event);
    onScreen_ = false;
    refreshBlink();
}

void CaretView::paintEvent(QPaintEvent *)
{
    QPainter painter(this);
    // The cached drawing is painted even at opacity 0, since the opaque-paint attribute leaves
    // nothing else under the cell.
    painter.drawImage(QPointF(0, 0), underlay(painter));
    if (opacity_ == 0) {
        return;
    }
    painter.setOpacity(opacity_);
    // A caret that does not track focus, or has lost its view, always draws as focused.
    const bool focusedNow = tracksFocus_ && terminal_ ? terminal_->hasFocusInActiveWindow() : true;
    drawCaretContents(painter, focusedNow);
}

void CaretView::contentsBeneathChanged()
{
    underlayValid_ = false;
}

const QImage &CaretView::underlay(const QPainter &target)
{
    const double ratio = devicePixelRatioF();
    // The cache is reused only while still valid, at the same geometry and at the same device
    // pixel ratio.
    if (underlayValid_ && underlayFrame_ == geometry() && underlay_.devicePixelRatio() == ratio) {
        return underlay_;
    }
    // The pixel format of the window's own buffer, so the text beneath blends as it does there.
    const QPaintDevice *device = target.paintEngine()->paintDevice();
    // Falls back to premultiplied ARGB when the painter is not drawing into a QImage.
    const QImage::Format format = device != nullptr && device->devType() == QInternal::Image
                                      ? static_cast<const QImage *>(device)->format()
                                      : QImage::Format_ARGB32_Premultiplied;
    // Rounds up so fractional pixels are covered: 9 logical pixels at ratio 1.5 take 14.
    const QSize pixels(qCeil(width() * ratio), qCeil(height() * ratio));
    // Reallocates only on a change of size or format; the contents are drawn over below.
    if (underlay_.size() != pixels || underlay_.format() != format) {
        underlay_ = QImage(pixels, format);
    }
    underlay_.setDevicePixelRatio(ratio);
    underlayFrame_ = geometry();
    // Marked valid before the null and no-view cases, so a failed allocation or a black fill also
    // stays cached until invalidated.
    underlayValid_ = true;
    if (underlay_.isNull()) {
        return underlay_;
    }
    if (!terminal_) {
        underlay_.fill(Qt::black);
        return underlay_;
    }
    QPainter painter(&underlay_);
    // Shifts view coordinates so the caret's frame lands at the image's origin before the view
    // draws that frame at the buffer's yDisp.
    painter.translate(-underlayFrame_.topLeft());
    terminal_->drawTerminalContents(painter, underlayFrame_, terminal_->getTerminal().buffer()->yDisp());
    return underlay_;
}

void CaretView::drawCaretContents(QPainter &painter, bool focusedNow)
{
    if (!text_ || !terminal_) {
        return;
    }
    const QRectF bounds = rect();
    painter.save();
    painter.setClipRect(bounds);
    if (!focusedNow) {
        // Without focus the caret is a hollow outline of any style, with no character.
        painter.setPen(QPen(caretColor_, unfocusedOutlineWidth));
        painter.setBrush(Qt::NoBrush);
        painter.drawRect(bounds);
        painter.restore();
        return;
    }
    switch (style_) {
    case CursorStyle::blinkBlock:
    case CursorStyle::steadyBlock:
        // A block falls through to draw the cell's character over the fill; the underline and the
        // bar return with the shape alone.
        painter.fillRect(bounds, caretColor_);
        break;
    case CursorStyle::blinkUnderline:
    case CursorStyle::steadyUnderline:
        painter.fillRect(QRectF(0, bounds.height() - underlineHeight, bounds.width(), underlineHeight),
                         caretColor_);
        painter.restore();
        return;
    case CursorStyle::blinkBar:
    case CursorStyle::steadyBar:
        painter.fillRect(QRectF(0, 0, barWidth, bounds.height()), caretColor_);
        painter.restore();
        return;
    }
    TerminalView &view = *terminal_;
    // Without a caret text colour the view's native foreground is used.
    const QColor textColor = caretTextColor_.value_or(view.nativeForegroundColor());
    const TextAttributes attributes = view.makeAttributes(attribute_, caretColor_, textColor);
    const auto cell = view.cellDimension();
    const double cellHeight = cell ? cell->height() : bounds.height();
    painter.setPen(textColor);
    painter.setRenderHint(QPainter::TextAntialiasing, view.fontSmoothing());
    // Wide glyphs span their columns only when the view knows its cell size; otherwise one column.
    const int64_t columns = cell ? glyphColumnWidth_ : 1;
    // The grid's baseline is measured once per font, not at every fade step.
    CellTextPainter &textPainter = view.cellTextPainter();
    // The baseline sits baselineOffset above the bottom of the cell, or of the caret's bounds when
    // no cell size is known.
    textPainter.drawCell(painter, attributes.font, *text_,
                         QPointF(0, cellHeight - textPainter.grid().baselineOffset), columns);
    painter.restore();
}

} // namespace kestrix
