/*
 * Draws a thin progress strip and keeps it moving only while something on it changes. showReport
 * stores the state and percentage, shows or hides the widget, and lays out either a
 * percentage-wide bar or a sliding segment. Each layout sets barFrame_ as the final frame and may
 * attach a StripAnimation for the width or for the segment's centre. presentedBarFrame evaluates
 * those animations against now() on every paint. The 16 ms frame timer repaints and then checks
 * again whether anything still animates and the widget is on screen, so it stops by itself once
 * nothing moves.
 */
#include "Kestrix/view/TerminalProgressBarView.h"

#include <QPainter>

#include <chrono>

namespace kestrix {

TerminalProgressBarView::TerminalProgressBarView(QWidget *parent, std::function<uint64_t()> uptimeNs)
    : QWidget(parent)
    , uptimeNs_(std::move(uptimeNs))
{
    setAttribute(Qt::WA_TransparentForMouseEvents);
    frameTimer_.setParent(this);
    // 16 ms gives roughly sixty repaints per second while an animation runs.
    frameTimer_.setInterval(16);
    connect(&frameTimer_, &QTimer::timeout, this, [this] {
        QWidget::update();
        // Checked after every tick, so the timer stops once a width animation reaches its end.
        runFrameTimerWhileAnimating();
    });
    // Starts hidden, matching the initial remove state, until a report other than remove arrives.
    hide();
}

uint64_t TerminalProgressBarView::now() const
{
    // An injected clock takes precedence, so all animation times can be driven from outside.
    if (uptimeNs_) {
        return uptimeNs_();
    }
    return static_cast<uint64_t>(std::chrono::duration_cast<std::chrono::nanoseconds>(
                                     std::chrono::steady_clock::now().time_since_epoch())
                                     .count());
}

void TerminalProgressBarView::showReport(ProgressReportState state, std::optional<uint8_t> progress)
{
    state_ = state;
    progress_ = progress;
    setVisible(state != ProgressReportState::remove);
    if (state == ProgressReportState::remove) {
        // Dropping the slide lets the check below stop the timer; the stored progress stays as
        // given.
        slideAnimation_.reset();
        runFrameTimerWhileAnimating();
        return;
    }
    if (!progress_) {
        startIndeterminateAnimation();
    } else {
        layoutDeterminate(true);
    }
}

QColor TerminalProgressBarView::barColor() const
{
    switch (state_) {
    case ProgressReportState::error:
        return QColor(255, 59, 48);
    case ProgressReportState::pause:
        return QColor(255, 149, 0);
    default:
        return palette().color(QPalette::Highlight);
    }
}

void TerminalProgressBarView::layoutDeterminate(bool animated)
{
    trackVisible_ = false;
    slideAnimation_.reset();
    // For example, width 400 and progress 25 give a 100-pixel target; with no progress the target
    // width is 0.
    const QRectF target(0, 0, width() * (progress_.value_or(0) / 100.0), height());
    if (animated) {
        // Starts from the width drawn right now, so a new value arriving mid-animation continues
        // from where the bar is.
        widthAnimation_ =
            StripAnimation{presentedBarFrame().width(), target.width(), now(), determinateDurationNs};
    } else {
        widthAnimation_.reset();
    }
    barFrame_ = target;
    runFrameTimerWhileAnimating();
    QWidget::update();
}

void TerminalProgressBarView::startIndeterminateAnimation()
{
    trackVisible_ = true;
    // For example, width 400 gives a 100-pixel segment whose centre slides from 50 to 350, keeping
    // the segment inside the strip.
    const double segment = width() * barWidthRatio;
    widthAnimation_.reset();
    barFrame_ = QRectF(0, 0, segment, height());
    // A zero-width strip, or one no wider than the segment, leaves the segment still at the left
    // edge.
    if (segment > 0 && width() > segment) {
        slideAnimation_ =
            StripAnimation{segment / 2, width() - segment / 2, now(), indeterminateDurationNs, true, true};
    } else {
        slideAnimation_.reset();
    }
    runFrameTimerWhileAnimating();
    QWidget::update();
}

bool TerminalProgressBarView::animatesWidth() const
{
    // A stored animation that has finished counts as none, so the bar is drawn at barFrame_ and
    // the timer can stop.
    return widthAnimation_ && !widthAnimation_->finishedAt(now());
}

QRectF TerminalProgressBarView::presentedBarFrame() const
{
    QRectF frame = barFrame_;
    if (animatesWidth()) {
        frame.setWidth(widthAnimation_->valueAt(now()));
    }
    if (slideAnimation_) {
        // The slide tracks the segment's centre, so half its width is subtracted to get the left
        // edge.
        frame.moveLeft(slideAnimation_->valueAt(now()) - frame.width() / 2);
    }
    return frame;
}

void TerminalProgressBarView::runFrameTimerWhileAnimating()
{
    // Starting only when inactive avoids restarting the interval on every tick.
    const bool animating = onScreen_ && (slides() || animatesWidth());
    if (animating && !frameTimer_.isActive()) {
        frameTimer_.start();
    } else if (!animating) {
        frameTimer_.stop();
    }
}

void TerminalProgressBarView::layout()
{
    // A hidden strip skips layout; showReport lays it out again when it is next shown.
    if (!isVisible()) {
        return;
    }
    if (!progress_) {
        startIndeterminateAnimation();
    } else {
        // After a resize the bar jumps to its new width without animating, while an indeterminate
        // slide restarts from its beginning.
        layoutDeterminate(false);
    }
}

void TerminalProgressBarView::resizeEvent(QResizeEvent *event)
{
    QWidget::resizeEvent(event);
    layout();
}

void TerminalProgressBarView::showEvent(QShowEvent *event)
{
    QWidget::showEvent(event);
    onScreen_ = true;
    runFrameTimerWhileAnimating();
}

void TerminalProgressBarView::hideEvent(QHideEvent *event)
{
    QWidget::hideEvent(event);
    onScreen_ = false;
    runFrameTimerWhileAnimating();
}

void TerminalProgressBarView::paintEvent(QPaintEvent *)
{
    QPainter painter(this);
    const QColor bar = barColor();
    if (trackVisible_) {
        QColor track = bar;
        // The track is the bar colour at 30% opacity, so it follows the error and pause colours.
        track.setAlphaF(0.3f);
        painter.fillRect(rect(), track);
    }
    painter.fillRect(presentedBarFrame(), bar);
}

} // namespace kestrix
