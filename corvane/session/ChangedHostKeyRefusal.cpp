#include "corvane/session/ChangedHostKeyRefusal.h"

#include <algorithm>
#include <sys/wait.h>

namespace corvane {
namespace {

// ssh's last words are short; a longer line is something else.
constexpr qsizetype maximumLastLine = 256;

// ssh ends lines with "\n" or, while the terminal is raw, "\r\n".
QByteArrayView withoutLineEnd(QByteArrayView line)
{
    while (!line.isEmpty() && (line.back() == '\n' || line.back() == '\r')) {
        line.chop(1);
    }
    return line;
}

} // namespace

void ChangedHostKeyRefusal::reset()
{
    *this = ChangedHostKeyRefusal();
}

void ChangedHostKeyRefusal::sshErrorOutput(QByteArrayView chunk)
{
    if (chunk.isEmpty()) {
        return;
    }
    warningWindow_.append(chunk);
    if (warningWindow_.contains(warning)) {
        warningPending_ = true;
    }
    warningWindow_ = warningWindow_.right(warning.size() - 1);

    // The last line: what follows the last line feed, or the line it ends.
    const qsizetype lastBreak = withoutLineEnd(chunk).lastIndexOf('\n');
    if (lastBreak >= 0) {
        lastLine_.clear();
        chunk = chunk.sliced(lastBreak + 1);
    } else if (lastLineEnded_) {
        lastLine_.clear();
    }
    lastLine_.append(chunk.first(std::min(chunk.size(), maximumLastLine + 2 - lastLine_.size())));
    lastLineEnded_ = chunk.endsWith('\n');
}

void ChangedHostKeyRefusal::terminalOutput()
{
    warningPending_ = false;
}

bool ChangedHostKeyRefusal::isRefusal(int waitStatus) const
{
    return warningPending_ && WIFEXITED(waitStatus) && WEXITSTATUS(waitStatus) == 255 &&
           withoutLineEnd(lastLine_) == lastWords;
}

} // namespace corvane
