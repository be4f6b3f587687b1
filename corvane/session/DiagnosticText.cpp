/*
 * Walks the decoded text one UTF-16 unit at a time, copying printable units as they are and
 * rewriting line ends, tabs and control or format units, so that nothing in the result acts on the
 * display.
 */
#include "corvane/session/DiagnosticText.h"

namespace corvane {

QString diagnosticText(QByteArrayView bytes)
{
    const QString text = QString::fromUtf8(bytes);
    QString shown;
    shown.reserve(text.size());
    for (QChar c : text) {
        if (c == QLatin1Char('\n')) {
            shown += c;
        } else if (c == QLatin1Char('\r')) {
            continue;
        } else if (c == QLatin1Char('\t')) {
            shown += QLatin1Char(' ');
        } else if (c.category() == QChar::Other_Control || c.category() == QChar::Other_Format ||
                   c.category() == QChar::Separator_Line || c.category() == QChar::Separator_Paragraph) {
            shown += c.unicode() < 0x100 ? QStringLiteral("\\x%1").arg(c.unicode(), 2, 16, QLatin1Char('0'))
                                         : QStringLiteral("\\u%1").arg(c.unicode(), 4, 16, QLatin1Char('0'));
        } else {
            shown += c;
        }
    }
    return shown;
}

} // namespace corvane
