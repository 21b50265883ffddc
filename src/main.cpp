#include "Views/Form/AppStartup.h"

#include <QApplication>

int main(int argc, char *argv[])
{
    QApplication app(argc, argv);
    QApplication::setApplicationName(QStringLiteral("Brevin"));

    InitializeAppModules();
    const int exitCode = RunApplication();
    FinalizeAppModules();
    return exitCode;
}
