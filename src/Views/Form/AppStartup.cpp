#include "Views/Form/AppStartup.h"

#include "Corvane/AppPaths.h"
#include "Corvane/Logger.h"
#include "Corvane/SystemUtils.h"
#include "Language/ULanguageManager.h"
#include "Views/Form/From_Main.h"
#include "Views/FormLanguageStringError.h"

#include <QApplication>
#include <QLockFile>

#include <memory>

namespace
{

// The lock stands for the named mutex: held from start-up until module finalisation.
std::unique_ptr<QLockFile> &InstanceLock()
{
    static std::unique_ptr<QLockFile> lock;
    return lock;
}

} // namespace

QString SingleInstanceLockFile()
{
    return GetTempDir() + PathDelim() + QString::fromLatin1(SingleInstanceMutexName) +
           QStringLiteral(".lock");
}

bool AcquireSingleInstanceLock()
{
    if (InstanceLock())
        return true;
    auto lock = std::make_unique<QLockFile>(SingleInstanceLockFile());
    // Held for the whole run: only a lock whose process is gone counts as stale, never an
    // old one.
    lock->setStaleLockTime(0);
    if (!lock->tryLock(0))
        return false;
    InstanceLock() = std::move(lock);
    return true;
}

void ReleaseSingleInstanceLock()
{
    InstanceLock().reset();
}

void InitializeAppModules()
{
    InitDecimalSeparator();
    InitLanguageModule();
}

void FinalizeAppModules()
{
    FinalizeLanguageModule();
    ReleaseSingleInstanceLock();
}

int RunApplication()
{
    TLogger::GetInstance()->Info(QStringLiteral("application start."));

    TLanguageManager *languages = GetLanguageManager();
    InstallLanguageViews(languages);
    // A message box or the missing-strings window may come and go before the main window:
    // closing it must not end the application.
    const bool quitOnLastWindow = QApplication::quitOnLastWindowClosed();
    QApplication::setQuitOnLastWindowClosed(false);
    const bool loaded = languages->LoadDefaultLanguage();
    QApplication::setQuitOnLastWindowClosed(quitOnLastWindow);
    if (!loaded) {
        TLogger::GetInstance()->Error(QStringLiteral("load default language error."));
        return 1;
    }

    // A second copy ends silently; the running one is left alone.
    if (!AcquireSingleInstanceLock())
        return 0;

    TForm_Main form(TForm_Main::fmApplication);
    form.show();
    return QApplication::exec();
}
