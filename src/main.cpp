#include "Views/Form/AppStartup.h"
#include "Views/Form/BrevinApplication.h"

int main(int argc, char *argv[])
{
    TBrevinApplication app(argc, argv);
    QApplication::setApplicationName(QStringLiteral("Brevin"));

    InitializeAppModules();
    const int exitCode = RunApplication();
    FinalizeAppModules();
    return exitCode;
}
