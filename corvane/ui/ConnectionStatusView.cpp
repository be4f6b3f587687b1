/*
 * Shows a session state as a coloured dot beside its wrapped display text. A fixed table maps each
 * state kind to a colour function and a ring flag. `setState` ignores a state equal to the current
 * one; any other state passes the looked-up colour and ring to the private Dot and the display
 * text to the label. The Dot's looping animation scales the ring's opacity. It runs only while the
 * ring is wanted and the dot is shown, and stops when the widget is hidden or the ring goes away.
 */
#include "corvane/ui/ConnectionStatusView.h"

#include "corvane/ui/LabelStyle.h"
#include "corvane/ui/SystemColors.h"
#include "corvane/ui/WrappingText.h"

#include <QHBoxLayout>
#include <QPainter>
#include <QVariantAnimation>

namespace corvane {
namespace {

// The length in milliseconds of one breath of the ring, from full to faint and back; the animation
// repeats it without end.
constexpr int pulseMilliseconds = 1000;

struct StateLook {
    SessionState::Case state;
    // A function, not a stored colour, so the colour is fetched each time a state is shown.
    QColor (*color)();
    bool ring;
};

// Only verifyingHostKey and connecting draw a ring, and both are orange.
constexpr StateLook stateLooks[] = {
    {SessionState::Case::idle, &systemcolors::gray, false},
    {SessionState::Case::verifyingHostKey, &systemcolors::orange, true},
    {SessionState::Case::connecting, &systemcolors::orange, true},
    {SessionState::Case::connected, &systemcolors::green, false},
    {SessionState::Case::disconnected, &systemcolors::gray, false},
    {SessionState::Case::failed, &systemcolors::red, false},
};

const StateLook &lookOf(const SessionState &state)
{
    for (const StateLook &look : stateLooks) {
        if (look.state == state.kind()) {
            return look;
        }
    }
    // A state kind missing from the table falls back to the first row: grey, with no ring.
    return stateLooks[0];
}

} // namespace

// The dot and, while it pulses, its ring. The ring breathes between full and faint, easing in
// and out, for as long as it is shown.
class ConnectionStatusView::Dot : public QWidget {
public:
    explicit Dot(QWidget *parent)
        : QWidget(parent)
        , pulse_(new QVariantAnimation(this))
    {
        // The widget needs room for the ring, not just the dot: 8 × 1.6 = 12.8, rounded up to 13,
        // plus 2 so the ring's one-pixel pen is not clipped, which gives 15 × 15.
        const int side = int(std::ceil(dotDiameter * ringScale)) + 2;
        setFixedSize(side, side);
        pulse_->setDuration(pulseMilliseconds);
        pulse_->setStartValue(1.0);
        // The value is an opacity factor of 1.0 at both ends and 0.35 halfway, so the ring goes
        // from 0.4 to 0.14 and back.
        pulse_->setKeyValueAt(0.5, 0.35);
        pulse_->setEndValue(1.0);
        pulse_->setEasingCurve(QEasingCurve::InOutSine);
        pulse_->setLoopCount(-1);
        // A new value only asks for a repaint; paintEvent reads the animation's current value
        // itself.
        connect(pulse_, &QVariantAnimation::valueChanged, this, [this] { update(); });
    }

    void showLook(const QColor &color, bool ring)
    {
        color_ = color;
        // The pulse is restarted only when the ring appears or disappears; a colour change alone
        // leaves a running pulse in phase.
        if (ring != ring_) {
            ring_ = ring;
            pulse_->stop();
            runPulseWhileOnScreen();
        }
        update();
    }

    bool hasRing() const { return ring_; }
    bool isPulsing() const { return pulse_->state() == QAbstractAnimation::Running; }

protected:
    // A ring nobody sees (a tab in the back, a hidden window) does not pulse.
    void showEvent(QShowEvent *event) override
    {
        QWidget::showEvent(event);
        onScreen_ = true;
        runPulseWhileOnScreen();
    }

    void hideEvent(QHideEvent *event) override
    {
        QWidget::hideEvent(event);
        onScreen_ = false;
        runPulseWhileOnScreen();
    }

    void paintEvent(QPaintEvent *) override
    {
        QPainter painter(this);
        painter.setRenderHint(QPainter::Antialiasing);
        const QPointF centre = QRectF(rect()).center();
        painter.setPen(Qt::NoPen);
        painter.setBrush(color_);
        painter.drawEllipse(centre, dotDiameter / 2, dotDiameter / 2);
        if (ring_) {
            painter.setOpacity(ringOpacity * pulse_->currentValue().toReal());
            painter.setPen(QPen(systemcolors::orange(), 1));
            painter.setBrush(Qt::NoBrush);
            const qreal radius = dotDiameter / 2 * ringScale;
            painter.drawEllipse(centre, radius, radius);
        }
    }

private:
    void runPulseWhileOnScreen()
    {
        // Called on every show, hide and ring change, so the pulse's state always follows both
        // flags together.
        if (ring_ && onScreen_) {
            if (pulse_->state() != QAbstractAnimation::Running) {
                pulse_->start();
            }
        } else {
            pulse_->stop();
        }
    }

    QVariantAnimation *pulse_;
    QColor color_;
    bool ring_ = false;
    bool onScreen_ = false;
};

ConnectionStatusView::ConnectionStatusView(const SessionState &state, QWidget *parent)
    : QWidget(parent)
    , state_(state)
    , dot_(new Dot(this))
    , label_(new WrappingText({}, this))
{
    auto *layout = new QHBoxLayout(this);
    layout->setContentsMargins(0, 0, 0, 0);
    layout->setSpacing(5);
    layout->addWidget(dot_, 0, Qt::AlignTop);
    label_->setFont(sizedFont(label_->font(), 12));
    label_->setLineCharacters(24, 48);
    setTextColor(label_, systemcolors::secondaryText());
    layout->addWidget(label_, 1);
    showState();
}

void ConnectionStatusView::setState(const SessionState &state)
{
    // An equal state would change nothing on screen, so it does no work.
    if (state_ == state) {
        return;
    }
    state_ = state;
    showState();
}

QColor ConnectionStatusView::dotColor(const SessionState &state)
{
    return lookOf(state).color();
}

bool ConnectionStatusView::showsRing(const SessionState &state)
{
    return lookOf(state).ring;
}

bool ConnectionStatusView::isRingShown() const
{
    return dot_->hasRing();
}

bool ConnectionStatusView::isRingPulsing() const
{
    return dot_->isPulsing();
}

QString ConnectionStatusView::text() const
{
    return label_->text();
}

void ConnectionStatusView::showState()
{
    // Both the look and the text come from `state_`, which the caller has already updated.
    dot_->showLook(dotColor(state_), showsRing(state_));
    label_->setText(state_.displayText());
}

} // namespace corvane
