/*
 * Implements a vertical scroller whose value and knob size are fractions from 0 to 1 set by its
 * owner. knobRect turns those fractions into pixels, and that one rectangle serves hit-testing,
 * dragging and painting. A left press hit-tests into a part and either emits activated once or
 * starts a knob drag. During a drag, each pointer move turns into a new value and emits activated
 * again. The owner reads hitPart and doubleValue when activated fires, and the drag ends on
 * release.
 */
#include "Kestrix/view/TerminalScroller.h"

#include <QMouseEvent>
#include <QPainter>

#include <algorithm>
#include <cmath>

namespace kestrix {

int TerminalScroller::scrollerWidth(Style style)
{
    return style == Style::legacy ? 17 : 15;
}

TerminalScroller::TerminalScroller(QWidget *parent)
    : QWidget(parent)
{
}

void TerminalScroller::setDoubleValue(double value)
{
    if (value != doubleValue_) {
        doubleValue_ = value;
        update();
    }
}

void TerminalScroller::setKnobProportion(double proportion)
{
    if (proportion != knobProportion_) {
        knobProportion_ = proportion;
        update();
    }
}

void TerminalScroller::setScrollerStyle(Style style)
{
    if (style != scrollerStyle_) {
        scrollerStyle_ = style;
        update();
    }
}

QRectF TerminalScroller::knobRect() const
{
    const double track = height();
    // NaN counts as 0 and values are clamped. For example, height 200 with proportion 0.25 gives a
    // 50-pixel knob, and value 0.5 places its top at 75.
    const double knob = std::clamp(std::isnan(knobProportion_) ? 0.0 : knobProportion_, 0.0, 1.0) * track;
    const double value = std::clamp(std::isnan(doubleValue_) ? 0.0 : doubleValue_, 0.0, 1.0);
    return QRectF(0, value * (track - knob), width(), knob);
}

TerminalScroller::Part TerminalScroller::testPart(QPointF point) const
{
    if (!isEnabled() || !rect().contains(point.toPoint())) {
        return Part::noPart;
    }
    const QRectF knob = knobRect();
    // A knob of zero or full height leaves nothing to page, so the whole track reports knobSlot.
    if (knob.height() <= 0 || knob.height() >= height()) {
        return Part::knobSlot;
    }
    if (point.y() < knob.top()) {
        return Part::decrementPage;
    }
    if (point.y() >= knob.bottom()) {
        return Part::incrementPage;
    }
    return Part::knob;
}

void TerminalScroller::mousePressEvent(QMouseEvent *event)
{
    if (event->button() != Qt::LeftButton) {
        event->ignore();
        return;
    }
    hitPart_ = testPart(event->position());
    if (hitPart_ == Part::knob) {
        // The offset keeps the point grabbed on the knob under the pointer while dragging, and its
        // presence marks a drag in progress.
        knobGrabOffset_ = event->position().y() - knobRect().top();
        return;
    }
    // A press anywhere other than the knob signals once and starts no drag.
    emit activated();
}

void TerminalScroller::mouseMoveEvent(QMouseEvent *event)
{
    if (!knobGrabOffset_) {
        return;
    }
    const QRectF knob = knobRect();
    // Travel is the track left over beside the knob. With height 200 and a 50-pixel knob it is
    // 150, so a knob top at 75 gives value 0.5.
    const double travel = height() - knob.height();
    if (travel <= 0) {
        return;
    }
    const double top = event->position().y() - *knobGrabOffset_;
    setDoubleValue(std::clamp(top / travel, 0.0, 1.0));
    // Set on each move so a listener reading hitPart during the drag sees knob.
    hitPart_ = Part::knob;
    emit activated();
}

void TerminalScroller::mouseReleaseEvent(QMouseEvent *)
{
    knobGrabOffset_.reset();
}

void TerminalScroller::paintEvent(QPaintEvent *)
{
    QPainter painter(this);
    painter.setRenderHint(QPainter::Antialiasing);
    painter.setPen(Qt::NoPen);
    if (scrollerStyle_ == Style::legacy) {
        painter.fillRect(rect(), QColor(128, 128, 128, 40));
    }
    // A disabled scroller or a zero proportion draws no knob, though the legacy track above is
    // still filled.
    if (!isEnabled() || knobProportion_ <= 0) {
        return;
    }
    const QRectF knob = knobRect();
    painter.setBrush(QColor(128, 128, 128, 160));
    const double inset = 3;
    // The knob is inset 3 pixels on every side, and its height never goes below zero for very
    // small knobs.
    painter.drawRoundedRect(
        QRectF(inset, knob.top() + inset, width() - 2 * inset, std::max(knob.height() - 2 * inset, 0.0)), 3,
        3);
}

} // namespace kestrix
