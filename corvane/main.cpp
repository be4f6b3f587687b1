#include "Kestrix/model/LargeFrees.h"
#include "corvane/ui/CalveroApp.h"
#include "corvane/ui/QuitSignals.h"
#include "corvane/ui/SavesAtQuit.h"

#include <QApplication>

#include <csignal>

int main(int argc, char **argv)
{
    // A write past the file-size limit (ulimit -f), to the store or to a log on standard error,
    // fails with EFBIG instead of ending the program before it can say why.
    std::signal(SIGXFSZ, SIG_IGN);
    kestrix::returnLargeFreesToTheSystem();
    QApplication application(argc, argv);
    // Made before the app, so the quit's bound holds while the app goes.
    corvane::QuitSignals quitSignals;
    corvane::CalveroApp app(application);
    quitSignals.setQuit([&app] { app.savesAtQuit().quitUnasked(); });
    const int status = app.run();
    quitSignals.setQuit(nullptr);
    return status;
}
