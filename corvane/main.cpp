#include "Kestrix/model/LargeFrees.h"
#include "corvane/ui/CalveroApp.h"

#include <QApplication>

#include <csignal>

int main(int argc, char **argv)
{
    // A write past the file-size limit (ulimit -f), to the store or to a log on standard error,
    // fails with EFBIG instead of ending the program before it can say why.
    std::signal(SIGXFSZ, SIG_IGN);
    kestrix::returnLargeFreesToTheSystem();
    QApplication application(argc, argv);
    corvane::CalveroApp app(application);
    return app.run();
}
