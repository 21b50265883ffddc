#pragma once

#include <QString>

// Program start-up and the single-instance lock.
//
// main() creates the application object (TBrevinApplication), then:
//     InitializeAppModules();
//     int code = RunApplication();
//     FinalizeAppModules();
//     return code;

// The name of the process-wide single-instance lock.
inline constexpr char SingleInstanceMutexName[] =
    "Varnetto_Brevin_3345FD7C-C6DB-48E4-87A4-CE0914614E0E";

// Elsewhere than on Windows, the lock file that stands for the named mutex, one per user: the
// mutex name + ".lock" in $XDG_RUNTIME_DIR, or without it the mutex name + "-<uid>.lock" in
// the temporary folder. On Windows the lock is a named mutex of that name.
QString SingleInstanceLockFile();

// Takes the single-instance lock for the rest of the run. False when another copy holds it.
bool AcquireSingleInstanceLock();
// Releases the lock (also done by FinalizeAppModules).
void ReleaseSingleInstanceLock();
#ifdef Q_OS_WIN
// Whether a running copy (this one included) holds the named mutex now.
bool IsSingleInstanceLockTaken();
#endif

// Module start-up of the program's own modules, in dependency order: the "." decimal
// separator, the language manager, ... Touches neither the network nor the screen.
void InitializeAppModules();
// Module finalisation in reverse order; releases the single-instance lock.
void FinalizeAppModules();

// The entry routine after module start-up: logs "application start.", loads the language
// (the stored choice, else the system's UI languages; false: logs "load default language
// error." and returns 1), takes the
// single-instance lock (held elsewhere: returns 0 at once, silently), then shows the main
// window and runs the event loop until it closes. Needs a QApplication.
int RunApplication();
