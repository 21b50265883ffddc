#include "Views/Window/AppStartup.h"

#include "Axure/Package/ZipPackage.h"
#include "Corvane/AppPaths.h"
#include "Corvane/Logger.h"
#include "Corvane/SystemUtils.h"
#include "Language/LanguageManager.h"
#include "Views/Window/Form_Main.h"
#include "Views/Window/FrmLanguageStringError.h"

#include <QApplication>
#include <QDir>
#include <QFileInfo>
#include <QLocale>
#include <QLockFile>

#include <memory>

#ifdef Q_OS_WIN
#include <windows.h>
#else
#include <unistd.h>
#endif

namespace
{

#ifdef Q_OS_WIN
// The named mutex, owned from start-up until module finalisation. The system frees it with
// its process, however that ends.
HANDLE &InstanceMutex()
{
    static HANDLE mutex = nullptr;
    return mutex;
}
#else
// The lock stands for the named mutex: held from start-up until module finalisation.
std::unique_ptr<QLockFile> &InstanceLock()
{
    static std::unique_ptr<QLockFile> lock;
    return lock;
}
#endif

} // namespace

QString SingleInstanceLockFile()
{
#ifdef Q_OS_WIN
    return GetTempDir() + PathDelim() + QString::fromLatin1(SingleInstanceMutexName) +
           QStringLiteral(".lock");
#else
    // One copy per user: the user's runtime folder when there is one, else the shared
    // temporary folder with the user id in the name (another user's copy, or a stale lock of
    // theirs that the sticky bit keeps, must not stop this user's).
    const QString runtime = qEnvironmentVariable("XDG_RUNTIME_DIR");
    if (!runtime.isEmpty() && QDir::isAbsolutePath(runtime) && QFileInfo(runtime).isDir())
        return runtime + PathDelim() + QString::fromLatin1(SingleInstanceMutexName) +
               QStringLiteral(".lock");
    return GetTempDir() + PathDelim() + QString::fromLatin1(SingleInstanceMutexName) +
           QStringLiteral("-%1.lock").arg(::getuid());
#endif
}

#ifdef Q_OS_WIN

bool AcquireSingleInstanceLock()
{
    if (InstanceMutex())
        return true;
    const std::wstring name = QString::fromLatin1(SingleInstanceMutexName).toStdWString();
    HANDLE mutex = ::CreateMutexW(nullptr, TRUE, name.c_str());
    const DWORD error = ::GetLastError();
    if (!mutex)
        return false;
    if (error == ERROR_ALREADY_EXISTS) {
        // Another copy owns it; this handle never got the ownership it asked for.
        ::CloseHandle(mutex);
        return false;
    }
    InstanceMutex() = mutex;
    return true;
}

void ReleaseSingleInstanceLock()
{
    if (HANDLE mutex = InstanceMutex()) {
        ::ReleaseMutex(mutex);
        ::CloseHandle(mutex);
        InstanceMutex() = nullptr;
    }
}

bool IsSingleInstanceLockTaken()
{
    const std::wstring name = QString::fromLatin1(SingleInstanceMutexName).toStdWString();
    HANDLE mutex = ::OpenMutexW(SYNCHRONIZE, FALSE, name.c_str());
    if (!mutex)
        return false;
    ::CloseHandle(mutex);
    return true;
}

#else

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

#endif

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
    const bool loaded = languages->LoadStartLanguage(QLocale::system().uiLanguages());
    QApplication::setQuitOnLastWindowClosed(quitOnLastWindow);
    if (!loaded) {
        TLogger::GetInstance()->Error(QStringLiteral("load default language error."));
        return 1;
    }

    // A second copy ends silently; the running one is left alone.
    if (!AcquireSingleInstanceLock())
        return 0;
    // What a killed run left in the temporary folder (a spool in use is never touched).
    if (const int removed = TZipPackage::RemoveLeftoverSpools(GetTempDir()))
        TLogger::GetInstance()->Info(
            QStringLiteral("removed %1 spool folders left behind").arg(removed));

    TForm_Main form(TForm_Main::fmApplication);
    form.show();
    return QApplication::exec();
}
