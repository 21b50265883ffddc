// brevin-publish: the headless publisher. See CliArguments.cpp (CliUsageText) for the
// commands; the work is done by the same core as the window's.

#include "cli/CliCommands.h"

#include <QCoreApplication>

int main(int argc, char *argv[])
{
    QCoreApplication app(argc, argv);
    QCoreApplication::setApplicationName(QStringLiteral("brevin-publish"));
    return RunCli(QCoreApplication::arguments().mid(1));
}
