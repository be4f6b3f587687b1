#pragma once

#include <QByteArrayView>
#include <QString>

namespace corvane {

// What a tool printed, made safe to show as plain text: decoded as UTF-8, line ends kept as line
// feeds (a carriage return is dropped), and every other control or format character (escape,
// bidirectional overrides) shown escaped, as "\x1b" or "\u202e", rather than acted on.
QString diagnosticText(QByteArrayView bytes);

} // namespace corvane
