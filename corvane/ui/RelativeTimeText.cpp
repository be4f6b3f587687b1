/*
 * Turns elapsed seconds into text in at most two adjacent units, largest first, through
 * translatable singular and plural patterns. momentText uses that text for a moment in the past,
 * and the locale's short date and time for a moment in the future.
 */
#include "corvane/ui/RelativeTimeText.h"

#include <QCoreApplication>
#include <QLocale>
#include <QStringList>

#include <iterator>

namespace corvane {
namespace {

struct TimeUnit {
    int64_t seconds;
    const char *singular;
    const char *plural;
};

// Listed from largest to smallest, which the loop below relies on; a year is taken as 365 days.
constexpr TimeUnit timeUnits[] = {
    {365 * 86400, "%1 year", "%1 years"}, {7 * 86400, "%1 week", "%1 weeks"}, {86400, "%1 day", "%1 days"},
    {3600, "%1 hour", "%1 hours"},        {60, "%1 minute", "%1 minutes"},    {1, "%1 second", "%1 seconds"},
};

QString unitText(const TimeUnit &unit, int64_t count)
{
    const char *text = count == 1 ? unit.singular : unit.plural;
    return QCoreApplication::translate("RelativeTimeText", text).arg(count);
}

} // namespace

QString relativeTimeText(int64_t elapsedSeconds)
{
    const int64_t elapsed = elapsedSeconds > 0 ? elapsedSeconds : 0;
    constexpr size_t unitCount = std::size(timeUnits);
    for (size_t i = 0; i < unitCount; ++i) {
        const int64_t count = elapsed / timeUnits[i].seconds;
        if (count == 0) {
            continue;
        }
        QString text = unitText(timeUnits[i], count);
        if (i + 1 < unitCount) {
            // Only the next smaller unit is added. For example, 3725 s gives 1 hour, and the
            // remainder 125 / 60 gives 2 minutes, so the text is "1 hour, 2 minutes" and the 5
            // seconds are dropped. 3605 s gives just "1 hour".
            const int64_t next = elapsed % timeUnits[i].seconds / timeUnits[i + 1].seconds;
            if (next > 0) {
                text += QStringLiteral(", ") + unitText(timeUnits[i + 1], next);
            }
        }
        return text;
    }
    // Reached only for zero elapsed time, including a clamped negative value, which gives "0
    // seconds".
    return unitText(timeUnits[unitCount - 1], 0);
}

QString momentText(const QDateTime &moment, const QDateTime &now, const QString &pastForm)
{
    const int64_t elapsed = moment.secsTo(now);
    if (elapsed >= 0) {
        return pastForm.arg(relativeTimeText(elapsed));
    }
    // A negative elapsed time means the moment is ahead of now, so it is shown as a local date and
    // time.
    return QLocale().toString(moment.toLocalTime(), QLocale::ShortFormat);
}

} // namespace corvane
