#pragma once

#include <QDateTime>
#include <QString>

#include <cstdint>

namespace corvane {

// The time elapsed since a moment, in its two largest units ("3 minutes, 12 seconds",
// "2 days, 1 hour"). A moment in the future counts as no time at all.
QString relativeTimeText(int64_t elapsedSeconds);

// A moment as a sheet shows it at `now`: the time elapsed since it, in `pastForm` ("%1 ago"); a
// moment still to come (the clock was turned back) as the date and time themselves, since no
// time has elapsed that could tell it.
QString momentText(const QDateTime &moment, const QDateTime &now,
                   const QString &pastForm = QStringLiteral("%1"));

} // namespace corvane
