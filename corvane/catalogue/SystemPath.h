#pragma once

#include <QByteArray>
#include <QString>

#include <optional>

namespace corvane {

// The system names files in bytes; the app in text. A name that is not UTF-8 would come back
// from its text as another name (U+FFFD in place of each stray byte), so it is never used
// through its text: what needs it says so instead.

// The text of a path the system gave, or nothing when its bytes are not UTF-8.
std::optional<QString> systemPathText(const QByteArray &bytes);

// A path as a message shows it whatever its bytes: each byte that is not UTF-8 as "\xNN".
QString shownSystemPath(const QByteArray &bytes);

} // namespace corvane
