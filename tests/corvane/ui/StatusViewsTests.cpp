/*
 * Checks the session status view, the environment badge and the production banner through their
 * public accessors and by rendering them. One ConnectionStatusView is driven through setState
 * across every state, so each case also tests the change from the case before. The badge is
 * painted onto a white image so its blended capsule colour can be read back. The banner is placed
 * in a margin-free layout to check that it fills the width.
 */
#include "corvane/ui/ConnectionStatusView.h"
#include "corvane/ui/EnvironmentBadge.h"

#include <QLabel>
#include <QVBoxLayout>

#include <gtest/gtest.h>

namespace corvane {
namespace {

TEST(ConnectionStatusView, ShowsEachStatesColourRingAndText)
{
    struct Case {
        SessionState state;
        QColor color;
        bool ring;
        QString text;
    };
    // The failed cases use an empty reason and a reason with markup. The text must come back
    // verbatim, tags included, and every label is checked below to be plain text, so the tags are
    // never rendered.
    const Case cases[] = {
        {SessionState::idle(), QColor(0x8E, 0x8E, 0x93), false, "Idle"},
        {SessionState::verifyingHostKey(), QColor(0xFF, 0x95, 0x00), true, "Verifying host key…"},
        {SessionState::connecting(), QColor(0xFF, 0x95, 0x00), true, "Connecting…"},
        {SessionState::connected(), QColor(0x34, 0xC7, 0x59), false, "Connected"},
        {SessionState::disconnected(), QColor(0x8E, 0x8E, 0x93), false, "Disconnected"},
        {SessionState::failed(""), QColor(0xFF, 0x3B, 0x30), false, "Failed: "},
        {SessionState::failed("<b>refused</b>"), QColor(0xFF, 0x3B, 0x30), false, "Failed: <b>refused</b>"},
    };
    // A single view serves all cases, so each setState starts from the previous case's state
    // rather than from a fresh one.
    ConnectionStatusView view(SessionState::idle());
    for (const Case &c : cases) {
        view.setState(c.state);
        EXPECT_EQ(ConnectionStatusView::dotColor(c.state), c.color) << c.text.toStdString();
        EXPECT_EQ(view.isRingShown(), c.ring) << c.text.toStdString();
        EXPECT_EQ(view.text(), c.text);
    }
    // findChildren walks all descendant labels, so any label the view creates has to be plain
    // text.
    for (const QLabel *label : view.findChildren<QLabel *>()) {
        EXPECT_EQ(label->textFormat(), Qt::PlainText);
    }
}

TEST(ConnectionStatusView, RingStaysFromVerifyingToConnectingAndGoesWhenConnected)
{
    ConnectionStatusView view(SessionState::verifyingHostKey());
    EXPECT_TRUE(view.isRingShown());
    view.setState(SessionState::connecting());
    EXPECT_TRUE(view.isRingShown());
    view.setState(SessionState::connected());
    EXPECT_FALSE(view.isRingShown());
}

TEST(ConnectionStatusView, RingPulsesOnlyWhileOnScreen)
{
    QWidget window;
    auto *view = new ConnectionStatusView(SessionState::connecting(), &window);
    EXPECT_TRUE(view->isRingShown());
    // Pulsing follows visibility: showing the parent window starts it, and hiding either the
    // window or the view itself stops it.
    EXPECT_FALSE(view->isRingPulsing()) << "never shown yet";
    window.show();
    EXPECT_TRUE(view->isRingPulsing());
    window.hide();
    EXPECT_FALSE(view->isRingPulsing()) << "its window hidden";
    window.show();
    EXPECT_TRUE(view->isRingPulsing());
    view->hide();
    EXPECT_FALSE(view->isRingPulsing()) << "itself hidden, as in a tab in the back";
    // The view is shown again before the state changes, so the final false comes from connected
    // having no ring, not from the view being hidden.
    view->show();
    view->setState(SessionState::connected());
    EXPECT_FALSE(view->isRingPulsing()) << "no ring";
}

TEST(EnvironmentBadge, EachEnvironmentHasItsTitleAndColour)
{
    struct Case {
        ServerEnvironment environment;
        QString title;
        QColor color;
    };
    const Case cases[] = {
        {ServerEnvironment::production, "Production", QColor(0xFF, 0x3B, 0x30)},
        {ServerEnvironment::staging, "Staging", QColor(0xFF, 0x95, 0x00)},
        {ServerEnvironment::development, "Development", QColor(0x00, 0x7A, 0xFF)},
        {ServerEnvironment::testing, "Testing", QColor(0x8E, 0x8E, 0x93)},
    };
    for (const Case &c : cases) {
        EnvironmentBadge badge(c.environment);
        EXPECT_EQ(badge.accessibleName(), c.title);
        EXPECT_EQ(EnvironmentBadge::color(c.environment), c.color) << c.title.toStdString();

        // The capsule is the colour at 0.18 over whatever lies beneath, and the title is drawn in it.
        badge.resize(badge.sizeHint());
        // Premultiplied ARGB lets render composite the translucent capsule over the white fill.
        QImage image(badge.size(), QImage::Format_ARGB32_Premultiplied);
        image.fill(Qt::white);
        badge.render(&image, {}, {}, QWidget::DrawChildren);
        // The sample is taken three pixels in from the left at mid-height, inside the capsule's
        // edge.
        const QColor inside = image.pixelColor(3, image.height() / 2);
        // This is an alpha blend over white. A channel of 0 gives 255 × 0.82 = 209.1, which rounds
        // to 209, and a channel of 255 stays 255. Only red and blue are compared, within 3, to
        // allow for the painter's rounding.
        const auto blended = [](int channel) { return qRound(255 * (1 - 0.18) + channel * 0.18); };
        EXPECT_NEAR(inside.red(), blended(c.color.red()), 3) << c.title.toStdString();
        EXPECT_NEAR(inside.blue(), blended(c.color.blue()), 3) << c.title.toStdString();
    }
}

TEST(ProductionWarningBanner, SpansItsContainerWithPlainWhiteText)
{
    QWidget container;
    auto *layout = new QVBoxLayout(&container);
    // With zero margins, the banner's width must equal the container's 900 exactly; the stretch
    // takes the extra height below it.
    layout->setContentsMargins(0, 0, 0, 0);
    auto *banner = new ProductionWarningBanner(&container);
    layout->addWidget(banner);
    layout->addStretch(1);
    container.resize(900, 200);
    container.show();
    EXPECT_EQ(banner->width(), 900);

    // found keeps the test from passing vacuously when no label carries the exact warning text.
    bool found = false;
    for (const QLabel *label : banner->findChildren<QLabel *>()) {
        if (label->text() == "PRODUCTION — every command affects live infrastructure") {
            found = true;
            EXPECT_EQ(label->textFormat(), Qt::PlainText);
            EXPECT_EQ(label->palette().color(QPalette::WindowText), QColor(Qt::white));
        }
    }
    EXPECT_TRUE(found);
}

} // namespace
} // namespace corvane
