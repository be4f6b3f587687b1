/*
 * Holds the two ends of one pseudo-terminal as plain descriptors. open fills both, the window size
 * goes to the kernel through the master, and each end can be closed on its own or both together.
 */
#include "corvane/session/PTYBridge.h"

#include "Kestrix/process/PseudoTerminalHelpers.h"

#include <cerrno>
#include <cstdlib>
#include <fcntl.h>
#include <sys/ioctl.h>
#include <termios.h>
#include <unistd.h>

namespace corvane {
std::optional<PTYError> PTYBridge::open()
{
    const kestrix::PseudoTerminalHelpers::Pair pair = kestrix::PseudoTerminalHelpers::openPair(true);
    if (pair.error != 0) {
        return PTYError::openFailed(pair.error);
    }
    // Both fields are set only on success, so a failed open leaves them as they were.
    masterFD = pair.master;
    slaveFD = pair.slave;
    return std::nullopt;
}

bool PTYBridge::setWindowSize(int rows, int columns) const
{
    // With no master descriptor (-1) there is nothing to resize, and false is returned, just as
    // for a failed ioctl.
    if (masterFD == -1) {
        return false;
    }
    // Zero-initialised, so the pixel fields the kernel also takes stay 0.
    winsize size{};
    size.ws_row = static_cast<unsigned short>(rows);
    size.ws_col = static_cast<unsigned short>(columns);
    return ::ioctl(masterFD, TIOCSWINSZ, &size) == 0;
}

void PTYBridge::closeMaster()
{
    kestrix::PseudoTerminalHelpers::closeIfOpen(masterFD);
}

void PTYBridge::closeSlave()
{
    kestrix::PseudoTerminalHelpers::closeIfOpen(slaveFD);
}

void PTYBridge::closeDescriptors()
{
    closeMaster();
    closeSlave();
}

} // namespace corvane
