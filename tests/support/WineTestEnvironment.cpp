// Linked into every test program of a Windows build. Wine sets APPDATA, TMP and TEMP of a
// program it starts from its own prefix, whatever the calling environment says; a test run
// that wants them elsewhere passes BREVIN_TEST_ENV_<NAME>=<value>, and this sets <NAME> before
// main() runs. Without such variables (on Windows itself) nothing changes.

#include <QtGlobal>

#ifdef Q_OS_WIN

#include <QCoreApplication>
#include <QList>
#include <QPair>
#include <QString>

#include <cstdlib>
#include <cwchar>

#include <windows.h>

namespace
{

void ApplyTestEnvironment()
{
    static const char prefix[] = "BREVIN_TEST_ENV_";
    wchar_t *block = ::GetEnvironmentStringsW();
    if (!block)
        return;
    QList<QPair<QString, QString>> settings;
    for (const wchar_t *entry = block; *entry; entry += wcslen(entry) + 1) {
        const QString text = QString::fromWCharArray(entry);
        if (!text.startsWith(QLatin1String(prefix)))
            continue;
        const qsizetype equals = text.indexOf(QLatin1Char('='));
        if (equals > qsizetype(sizeof(prefix) - 1))
            settings.append({text.mid(sizeof(prefix) - 1, equals - qsizetype(sizeof(prefix) - 1)),
                             text.mid(equals + 1)});
    }
    ::FreeEnvironmentStringsW(block);
    // Both the process environment (GetTempPathW reads it) and the C library's copy (Qt's
    // qEnvironmentVariable reads that).
    for (const auto &setting : settings) {
        const std::wstring name = setting.first.toStdWString();
        const std::wstring value = setting.second.toStdWString();
        ::SetEnvironmentVariableW(name.c_str(), value.c_str());
        ::_wputenv_s(name.c_str(), value.c_str());
    }
}

} // namespace

Q_CONSTRUCTOR_FUNCTION(ApplyTestEnvironment)

#endif
