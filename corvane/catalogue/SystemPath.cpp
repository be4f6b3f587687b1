#include "corvane/catalogue/SystemPath.h"

#include <QFile>

namespace corvane {
namespace {

// Whether the name comes back from its text as it was: Qt decodes names as UTF-8, each stray
// byte (a surrogate's too) as U+FFFD.
bool isUtf8(const QByteArray &bytes)
{
    return QFile::encodeName(QFile::decodeName(bytes)) == bytes;
}

} // namespace

std::optional<QString> systemPathText(const QByteArray &bytes)
{
    if (!isUtf8(bytes)) {
        return std::nullopt;
    }
    return QString::fromUtf8(bytes);
}

QString shownSystemPath(const QByteArray &bytes)
{
    QString shown;
    qsizetype at = 0;
    while (at < bytes.size()) {
        const auto lead = uchar(bytes[at]);
        const qsizetype length = lead < 0x80                    ? 1
                                 : lead >= 0xc2 && lead <= 0xdf ? 2
                                 : lead >= 0xe0 && lead <= 0xef ? 3
                                 : lead >= 0xf0 && lead <= 0xf4 ? 4
                                                                : 0;
        if (length > 0 && at + length <= bytes.size() && isUtf8(bytes.sliced(at, length))) {
            shown += QString::fromUtf8(bytes.sliced(at, length));
            at += length;
        } else {
            shown += QStringLiteral("\\x%1").arg(uint(lead), 2, 16, QLatin1Char('0'));
            ++at;
        }
    }
    return shown;
}

} // namespace corvane
