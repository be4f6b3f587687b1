#include "Kestrix/view/LinkOpening.h"

#include <gtest/gtest.h>

#include <string>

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

} // namespace
} // namespace kestrix
