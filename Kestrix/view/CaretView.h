#pragma once

#include "Kestrix/core/CursorStyle.h"
#include "Kestrix/model/CharData.h"

#include <QColor>
#include <QImage>
#include <QPointer>
#include <QString>
#include <QTimer>
#include <QWidget>

#include <cstdint>
#include <functional>
#include <optional>

namespace kestrix {

class TerminalView;

// The text cursor: a small widget over the cursor cell that draws the caret shape in the caret
// colour and, for a block caret, the character under it. A blinking caret fades out over 0.7 s and
// back in over 0.7 s in a few steps, each repainting its own cell only, and only while it is on
// screen in the active window and, when it follows the focus, while its view has the keyboard;
// otherwise it stands still, shown. Like a desktop text field's, it stops blinking, shown, after
// some seconds without a key, a change of focus or output, and blinks again at the next one.
// Mouse events pass through it to the terminal view.
// It paints every pixel of its cell: the view's drawing of the cell, kept from step to step until
// the view redraws there, then the caret over it. A fade step so repaints no terminal row.
class CaretView final : public QWidget {
    Q_OBJECT

public:
    static constexpr int blinkHalfPeriodMs = 700;
    // A fade of 0.7 s in five steps still reads as a fade; each step is a repaint and a write to
    // the display server, which at fifteen steps cost an idle window 2 % of a core.
    static constexpr int blinkStepMs = 140;
    // Blinking that nobody watches only costs: after this long without input, focus or output the
    // caret stands still.
    static constexpr int64_t blinkIdleLimitMs = 10'000;
    // Milliseconds of a monotonic clock; tests give one of their own.
    using Clock = std::function<int64_t()>;
    static constexpr double unfocusedOutlineWidth = 3;
    static constexpr double underlineHeight = 2;
    static constexpr double barWidth = 2;

    CaretView(CursorStyle style, TerminalView *view, const QRect &frame);

    CursorStyle style() const { return style_; }
    void setStyle(CursorStyle style);
    static bool isBlinking(CursorStyle style);

    const QColor &caretColor() const { return caretColor_; }
    void setCaretColor(const QColor &color);
    const QColor &defaultCaretColor() const { return defaultCaretColor_; }
    const std::optional<QColor> &caretTextColor() const { return caretTextColor_; }
    void setCaretTextColor(std::optional<QColor> color);
    const std::optional<QColor> &defaultCaretTextColor() const { return defaultCaretTextColor_; }
    bool tracksFocus() const { return tracksFocus_; }
    void setTracksFocus(bool tracks);
    bool focused() const { return focused_; }
    void setFocused(bool focused);

    // The cell under the cursor.
    void setText(const CharData &cell);
    const std::optional<QString> &text() const { return text_; }
    int64_t glyphColumnWidth() const { return glyphColumnWidth_; }

    // Stops any blinking and shows the caret; with `blink` it then fades out and in again for as
    // long as it may blink (refreshBlink).
    void updateCaretAnimation(bool blink);
    // Starts or stops the blink's timer after a change of what it depends on: on screen, the
    // window active, the view's focus, time without input. A caret that stops is left shown.
    void refreshBlink();
    // A key, a change of focus or output: the idle time starts again, and a caret that stopped
    // for want of it blinks again.
    void noteActivity();
    void setClock(Clock clock);
    bool isBlinkRunning() const;
    // 1 while the caret shows whole, down to 0 at the end of a blink's fading half.
    double opacity() const { return opacity_; }
    // The opacity `elapsedMs` into a blink: 1 down to 0 evenly over a half period, then back.
    static double blinkOpacityAt(int64_t elapsedMs);

    // Draws the caret into a painter whose origin is the caret's corner.
    void drawCaretContents(QPainter &painter, bool focused);
    // The view's drawing under the caret is stale: it is drawn again at the next paint.
    void contentsBeneathChanged();

protected:
    void paintEvent(QPaintEvent *event) override;
    void showEvent(QShowEvent *event) override;
    void hideEvent(QHideEvent *event) override;

private:
    bool mayBlinkNow() const;
    int64_t nowMs() const { return clock_(); }
    bool idleTooLong() const;
    void stepBlink();
    void setOpacity(double opacity);
    const QImage &underlay(const QPainter &target);

    QPointer<TerminalView> terminal_;
    std::optional<QString> text_;
    Attribute attribute_;
    int64_t glyphColumnWidth_ = 1;
    bool tracksFocus_ = true;
    CursorStyle style_;
    QColor defaultCaretColor_;
    QColor caretColor_;
    std::optional<QColor> defaultCaretTextColor_;
    std::optional<QColor> caretTextColor_;
    bool focused_ = false;
    double opacity_ = 1;
    bool blinks_ = false;
    // Shown and not minimised; a spontaneous hide says the window left the screen.
    bool onScreen_ = false;
    QTimer blinkTimer_;
    Clock clock_;
    int64_t blinkStartMs_ = 0;
    int64_t lastActivityMs_ = 0;
    // The view's pixels under the caret, valid for `underlayFrame_` at the image's pixel ratio.
    QImage underlay_;
    QRect underlayFrame_;
    bool underlayValid_ = false;
};

} // namespace kestrix
