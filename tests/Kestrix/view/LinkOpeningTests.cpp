/*
 * Tests when a link clicked in terminal output opens directly and when the user is asked first.
 * `LinkOpening::linkURL` parses the text and `opensWithoutAsking` decides from the URL.
 * `openIfAllowed` then calls either the open callback or the confirm callback followed by open.
 * `askUser` builds a `LinkQuestionBox` that shows the full encoded target and returns the user's
 * answer.
 */
#include "Kestrix/view/LinkOpening.h"
#include "Kestrix/view/LinkQuestionBox.h"

#include <QAbstractButton>
#include <QApplication>
#include <QLabel>
#include <QPlainTextEdit>
#include <QPushButton>
#include <QScreen>
#include <QScrollBar>
#include <QTimer>

#include <gtest/gtest.h>

#include <string>
#include <utility>

namespace kestrix {
namespace {

// One link with whether it may open with no question asked.
struct OpeningCase {
    std::string link;
    bool opensWithoutAsking;
};

// Mail links open at once only if every query key is subject, body, cc or bcc, in any case, even
// with empty values. A key that is unknown, percent-encoded, double-encoded, empty, or hidden
// behind `;`, an extra `?`, an encoded `&`/`=`, an encoded `?` in the address, or a fragment means
// asking. Web links open at once; file and ssh links never do.
TEST(LinkOpening, MailLinksOpenAtOnceOnlyWithSubjectBodyCcAndBcc)
{
    const OpeningCase cases[] = {
        {"mailto:x@y", true},
        {"mailto:x@y,z@w", true},
        {"mailto:x@y?subject=Hello%20there", true},
        {"mailto:x@y?subject=hi&body=line%0D%0Aline&cc=a@b&bcc=c@d", true},
        {"MAILTO:x@y?Subject=hi&BODY=there&Cc=a@b", true},
        {"mailto:x@y?subject=", true},
        {"mailto:x@y?", true},
        {"mailto:?to=x@y", false},
        {"mailto:x@y?attach=/home/user/.ssh/id_ed25519", false},
        {"mailto:x@y?ATTACH=/etc/passwd", false},
        {"mailto:x@y?attachment=/etc/passwd", false},
        {"mailto:x@y?%61ttach=/etc/passwd", false},
        {"mailto:x@y?%2561ttach=/etc/passwd", false},
        {"mailto:x@y?subject=a&attach=/etc/passwd", false},
        {"mailto:x@y?subject=a;attach=/etc/passwd", false},
        {"mailto:x@y?subject=a?attach=/etc/passwd", false},
        {"mailto:x@y?subject=a%26attach%3D/etc/passwd", false},
        {"mailto:x@y%3Fattach=/etc/passwd", false},
        {"mailto:x@y?body", true},
        {"mailto:x@y?from=boss@corp", false},
        {"mailto:x@y?in-reply-to=%3Cid%3E", false},
        {"mailto:x@y?=x", false},
        {"mailto:x@y?subject=hi#attach=/etc/passwd", false},
        {"https://example.com/?attach=/etc/passwd", true},
        {"http://example.com", true},
        {"file:///etc/passwd", false},
        {"ssh://host", false},
    };
    // Every case must parse, so a false result always means "asks", never "unparsable".
    for (const OpeningCase &c : cases) {
        SCOPED_TRACE(c.link);
        const std::optional<QUrl> url = LinkOpening::linkURL(c.link);
        ASSERT_TRUE(url);
        EXPECT_EQ(LinkOpening::opensWithoutAsking(*url), c.opensWithoutAsking);
    }
}

// The callbacks record calls; `agree` is read at each call, so the same `confirm` can refuse the
// first time and accept the second.
TEST(LinkOpening, AMailLinkThatCouldAttachAFileOpensOnlyWhenTheUserAgreesShownTheWholeTarget)
{
    const std::string link = "mailto:x@y?subject=hi&attach=/home/user/.ssh/id_ed25519";
    std::vector<QUrl> asked;
    int opened = 0;
    bool agree = false;
    const LinkOpening::OpenURL open = [&](const QUrl &) { ++opened; };
    const LinkOpening::ConfirmLink confirm = [&](const QUrl &url) {
        asked.push_back(url);
        return agree;
    };
    LinkOpening::openIfAllowed(*LinkOpening::linkURL(link), open, confirm);
    ASSERT_EQ(asked.size(), 1u);
    // The question shows the whole fully encoded link, attach parameter included, not a shortened
    // form.
    EXPECT_EQ(asked[0].toString(QUrl::FullyEncoded).toStdString(), link);
    EXPECT_EQ(opened, 0);
    agree = true;
    LinkOpening::openIfAllowed(*LinkOpening::linkURL(link), open, confirm);
    EXPECT_EQ(opened, 1);
}

// The target holds encoded markup, which must be shown as text and never rendered.
TEST(LinkOpening, AskingShowsTheCallersQuestionAndTheWholeTargetAsPlainText)
{
    const QUrl url(QStringLiteral("mailto:x@y?attach=%3Cb%3E/etc/passwd%3C/b%3E"));
    for (const bool agree : {true, false}) {
        QString question;
        QString target;
        bool noteShown = true;
        // A zero-delay timer fires only once an event loop runs, here the box's own modal loop
        // inside `askUser`. It therefore finds the box already shown, reads it, and clicks an
        // answer so that `askUser` returns.
        QTimer::singleShot(0, [&] {
            auto *box = qobject_cast<LinkQuestionBox *>(QApplication::activeModalWidget());
            ASSERT_TRUE(box);
            const auto *label = box->findChild<QLabel *>(QStringLiteral("question"));
            ASSERT_TRUE(label);
            EXPECT_EQ(label->textFormat(), Qt::PlainText);
            question = label->text();
            target = box->target().toPlainText();
            noteShown = box->lengthNote().isVisible();
            (agree ? box->openButton() : box->cancelButton()).click();
        });
        // `askUser` returns a callable; calling it with the URL shows the box and blocks until a
        // button is clicked.
        EXPECT_EQ(LinkOpening::askUser(nullptr, QStringLiteral("The host asks:"))(url), agree);
        EXPECT_EQ(question, QStringLiteral("The host asks:"));
        EXPECT_EQ(target, url.toString(QUrl::FullyEncoded));
        EXPECT_FALSE(noteShown) << "a short target shows whole";
    }
}

// A host may send a link of many kilobytes: the box keeps the whole target, scrolling inside a few
// lines and saying so, and fits on the screen with its buttons in reach.
TEST(LinkOpening, ALongTargetScrollsInsideABoxThatFitsTheScreen)
{
    // More than 8 KB of target, far more than a box can show at once.
    const QString longTarget =
        QStringLiteral("ssh://host/") + QString(8192, QLatin1Char('a')) + QStringLiteral("/the-end");
    const QUrl url(longTarget);
    ASSERT_TRUE(url.isValid());
    LinkQuestionBox box(url, QStringLiteral("The host asks:"));
    box.show();
    const QRect available = box.screen()->availableGeometry();
    // The box takes at most half the screen's height, so the text must scroll inside it.
    EXPECT_LE(box.height(), available.height() / 2);
    EXPECT_LE(box.width(), available.width());
    EXPECT_EQ(box.target().toPlainText(), url.toString(QUrl::FullyEncoded)) << "nothing of it is left out";
    EXPECT_TRUE(box.lengthNote().isVisible());
    // The note gives the target's length in the user's locale's number format.
    EXPECT_TRUE(
        box.lengthNote().text().contains(QLocale().toString(url.toString(QUrl::FullyEncoded).size())));
    EXPECT_TRUE(box.target().verticalScrollBar()->isVisible());
    EXPECT_GT(box.target().verticalScrollBar()->maximum(), 0);
    for (const QPushButton *button : {&box.openButton(), &box.cancelButton()}) {
        EXPECT_TRUE(button->isVisible());
        EXPECT_TRUE(box.rect().contains(QRect(button->mapTo(&box, QPoint()), button->size())));
    }
    // Cancel is the default button, so pressing Return cancels instead of opening.
    EXPECT_TRUE(box.cancelButton().isDefault()) << "Return alone does not open it";
    // Saves a picture of the box when `CALVERO_SCREENSHOT_DIR` is set; without it, nothing is
    // written.
    if (const QByteArray shot = qgetenv("CALVERO_SCREENSHOT_DIR"); !shot.isEmpty()) {
        box.grab().save(QString::fromLocal8Bit(shot) + "/link-question.png");
    }
}

} // namespace
} // namespace kestrix
