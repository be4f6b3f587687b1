#include "Kestrix/view/LinkOpening.h"

#include <QAbstractButton>
#include <QApplication>
#include <QMessageBox>
#include <QTimer>

#include <gtest/gtest.h>

#include <string>
#include <utility>

namespace kestrix {
namespace {

struct OpeningCase {
    std::string link;
    bool opensWithoutAsking;
};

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
    for (const OpeningCase &c : cases) {
        SCOPED_TRACE(c.link);
        const std::optional<QUrl> url = LinkOpening::linkURL(c.link);
        ASSERT_TRUE(url);
        EXPECT_EQ(LinkOpening::opensWithoutAsking(*url), c.opensWithoutAsking);
    }
}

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
    EXPECT_EQ(asked[0].toString(QUrl::FullyEncoded).toStdString(), link);
    EXPECT_EQ(opened, 0);
    agree = true;
    LinkOpening::openIfAllowed(*LinkOpening::linkURL(link), open, confirm);
    EXPECT_EQ(opened, 1);
}

TEST(LinkOpening, AskingShowsTheCallersQuestionAndTheWholeTargetAsPlainText)
{
    const QUrl url(QStringLiteral("mailto:x@y?attach=%3Cb%3E/etc/passwd%3C/b%3E"));
    for (const auto &[button, agreed] :
         {std::pair{QMessageBox::Open, true}, std::pair{QMessageBox::Cancel, false}}) {
        QString shown;
        Qt::TextFormat format = Qt::AutoText;
        QTimer::singleShot(0, [&] {
            auto *box = qobject_cast<QMessageBox *>(QApplication::activeModalWidget());
            ASSERT_TRUE(box);
            shown = box->text();
            format = box->textFormat();
            box->button(button)->click();
        });
        EXPECT_EQ(LinkOpening::askUser(nullptr, QStringLiteral("The host asks:"))(url), agreed);
        EXPECT_EQ(shown, QStringLiteral("The host asks:\n") + url.toString(QUrl::FullyEncoded));
        EXPECT_EQ(format, Qt::PlainText);
    }
}

} // namespace
} // namespace kestrix
