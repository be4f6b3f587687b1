#include "Kestrix/view/LinkOpening.h"

#include "Kestrix/view/LinkQuestionBox.h"

#include <QDesktopServices>
#include <QPointer>
#include <QRegularExpression>

#include <algorithm>
#include <iterator>

namespace kestrix {
namespace {

constexpr const char *schemesOpenedWithoutAsking[] = {"http", "https"};

// The fields of a mail link that only fill in the message the user is shown before it goes. Others
// make some mail programs act on their own: attach a local file, set a header, send.
constexpr const char *harmlessMailFields[] = {"subject", "body", "cc", "bcc"};

bool isHarmlessMailField(const QString &field)
{
    const QString name = field.section(QLatin1Char('='), 0, 0);
    return std::any_of(std::begin(harmlessMailFields), std::end(harmlessMailFields),
                       [&](const char *harmless) {
                           return name.compare(QLatin1String(harmless), Qt::CaseInsensitive) == 0;
                       });
}

// Read as loosely as any mail program might: the target decoded once (so "%61ttach" is "attach"),
// and each of "?", "&" and ";" taken to start a field, in the address part as well.
bool mailLinkHasOnlyHarmlessFields(const QUrl &url)
{
    if (url.hasFragment()) {
        return false;
    }
    const QString target = QUrl::fromPercentEncoding(url.toEncoded(QUrl::RemoveScheme));
    const qsizetype fieldsStart = target.indexOf(QLatin1Char('?'));
    if (fieldsStart < 0) {
        return true;
    }
    static const QRegularExpression fieldSeparator(QStringLiteral("[?&;]"));
    const QStringList fields = target.mid(fieldsStart + 1).split(fieldSeparator, Qt::SkipEmptyParts);
    return std::all_of(fields.begin(), fields.end(), isHarmlessMailField);
}

} // namespace

std::optional<QUrl> LinkOpening::linkURL(const std::string &link)
{
    const QUrl url(QString::fromStdString(link), QUrl::StrictMode);
    if (!url.isValid() || url.scheme().isEmpty()) {
        return std::nullopt;
    }
    return url;
}

bool LinkOpening::opensWithoutAsking(const QUrl &url)
{
    const QString scheme = url.scheme().toLower();
    if (scheme == QLatin1String("mailto")) {
        return mailLinkHasOnlyHarmlessFields(url);
    }
    return std::any_of(std::begin(schemesOpenedWithoutAsking), std::end(schemesOpenedWithoutAsking),
                       [&](const char *harmless) { return scheme == QLatin1String(harmless); });
}

void LinkOpening::openIfAllowed(const QUrl &url, const OpenURL &open, const ConfirmLink &confirm)
{
    if (open && (opensWithoutAsking(url) || (confirm && confirm(url)))) {
        open(url);
    }
}

LinkOpening::OpenURL LinkOpening::desktopOpener()
{
    return [](const QUrl &url) { QDesktopServices::openUrl(url); };
}

LinkOpening::ConfirmLink LinkOpening::askUser(QWidget *parent, const QString &question)
{
    return [parent = QPointer<QWidget>(parent), question](const QUrl &url) {
        LinkQuestionBox box(url, question, parent.data());
        return box.exec() == QDialog::Accepted;
    };
}

} // namespace kestrix
