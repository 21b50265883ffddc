/*
 * Starts the desktop application. It answers --help and --version from the raw arguments before
 * any application object exists; otherwise it creates TBrevinApplication, runs the app modules
 * between their initialization and finalization, and frees the shared network access manager while
 * the application still exists.
 */
#include "Corvane/Http/HttpClientRequest.h"
#include "Model/BrevinDeployment.h"
#include "Model/BrevinModel.h"
#include "Views/Window/AppStartup.h"
#include "Views/Window/BrevinApplication.h"

#include <cstdio>
#include <cstring>

namespace
{

// --help and --version are answered before the application object exists, so that they
// work without a display. Returns true when one was answered.
bool AnswerInformationOption(int argc, char *argv[])
{
    // The first of --version, --help or -h in the arguments wins and the others are ignored;
    // "brevin --foo --version" prints the version.
    for (int i = 1; i < argc; ++i) {
        if (std::strcmp(argv[i], "--version") == 0) {
            std::printf("brevin %s\ndeployment: %s\n", BrevinClient::PluginVersion,
                        TBrevinDeployment::Name().toUtf8().constData());
            return true;
        }
        if (std::strcmp(argv[i], "--help") == 0 || std::strcmp(argv[i], "-h") == 0) {
            std::fputs("Usage: brevin [--help | --version]\n"
                       "\n"
                       "Brevin for Axure: finds the running Axure RP previews, signs in to "
                       "Brevin and\n"
                       "publishes a preview into a prototype. Without these options it opens "
                       "its window.\n"
                       "For scripts and build servers, see \"brevin-publish --help\".\n"
                       "\n"
                       "  --help      this text\n"
                       "  --version   the version and the service deployment it is built "
                       "for\n",
                       stdout);
            return true;
        }
    }
    return false;
}

} // namespace

int main(int argc, char *argv[])
{
    // Exits with 0 without ever creating the application.
    if (AnswerInformationOption(argc, argv))
        return 0;

    TBrevinApplication app(argc, argv);
    QApplication::setApplicationName(QStringLiteral("Brevin"));

    InitializeAppModules();
    // Runs only between InitializeAppModules and FinalizeAppModules, and its exit code is returned
    // only after both cleanups.
    const int exitCode = RunApplication();
    FinalizeAppModules();
    // While the application object still exists (see FreeSharedNetworkAccessManager).
    FreeSharedNetworkAccessManager();
    return exitCode;
}
