#pragma once

#include <QByteArray>
#include <QString>
#include <QStringList>

#include <functional>

class QIODevice;
class QObject;

// Small helpers shared by the whole program: folders, files, digests, random texts,
// shell launching, delayed calls, assertions and the number format.

// ---- Number format --------------------------------------------------------------------------

// Makes "." the decimal separator of every default float conversion of the process
// (QLocale default and the C library's LC_NUMERIC), whatever the user's regional
// settings say. Runs by itself when the QCoreApplication is constructed; calling it
// again is harmless.
void InitDecimalSeparator();

// Float <-> text with "." as decimal separator (shortest exact form).
QString FloatToText(double value);
double TextToFloat(const QString &text, bool *ok = nullptr);

// ---- Files and folders ----------------------------------------------------------------------

// Makes sure the folder exists, creating every missing parent. A relative path is taken
// relative to the user's documents folder. Throws EDirPathError("Dir is Invalid.") when
// 100 levels are missing, EInOutError when a folder cannot be created.
void EnsureDirectory(const QString &ADir);

// Keeps a file or folder of the user's own data private: on POSIX systems a folder gets the
// mode 0700 and a file 0600, whatever the process's umask (wider rights are taken away);
// elsewhere nothing changes (the user's profile folder is private already). A missing path
// or a failure is ignored: the data is written all the same.
void KeepPrivate(const QString &APath);

// Deletes the file when it exists (clearing a read-only flag first). When deleting fails:
// throws EInOutError if ARaiseOnError, else ignores the failure. A missing file is no error.
void DeleteFileIfExists(const QString &AFileName, bool ARaiseOnError = false);

// ---- Digests and texts ----------------------------------------------------------------------

// MD5 as 32 upper-case hexadecimal digits.
QString BytesMD5(const QByteArray &AData);
QString StringMD5(const QString &AText); // over the UTF-8 bytes
QString StreamMD5(QIODevice *AStream);   // whole device from position 0 (seeks when it can)

// ALength characters drawn from A-Z, a-z, 0-9 (62 characters), each equally likely.
QString RandomString(int ALength);

// A new GUID, 36 upper-case hexadecimal characters in groups 8-4-4-4-12, no braces.
QString NewGuidString();

// Every "/" replaced by "\".
QString ToWindowsPath(const QString &APath);

// URL encoding: letters, digits and ! $ ' ( ) * - . @ _ kept, blank -> "+", anything else
// %XX (upper case) per UTF-8 byte. Decoding reverses it. Neither fails: a text that cannot be
// encoded or decoded comes back unchanged.
QString URLEncodeSafe(const QString &AText);
QString URLDecodeSafe(const QString &AText);

// ---- Shell ----------------------------------------------------------------------------------

// Opens a URL or file with the desktop's default handler. The result is ignored.
// AMax (maximised) has no meaning outside Windows and is ignored there.
void ShellOpen(const QString &ATarget, bool AMax = false);

// The parameter line: texts joined by one blank, a text containing a blank in double quotes.
QString ShellParamLine(const QStringList &AParams);

// Starts AFile detached with the parameters (see ShellParamLine). AShow is a hint only.
void ShellOpenWithParams(const QString &AFile, const QStringList &AParams, bool AShow);

// ---- Delayed calls --------------------------------------------------------------------------

// Runs AProc once after AInterval milliseconds on the thread of AOwner (the user-interface
// thread for views). AInterval 0 runs AProc at once, before returning. When AOwner is
// destroyed first, AProc never runs. With a null owner the application object is used.
void CallByTimeOut(int AInterval, std::function<void()> AProc, QObject *AOwner);

// ---- Assertions and exceptions --------------------------------------------------------------

// Throws EAssertionFailed with the message (or "Assertion failure") when ACondition is false.
void AssertTrue(bool ACondition, const QString &AMessage = QString());

// Throws EException("UnKnown Error.") for states that cannot occur.
[[noreturn]] void RaiseUnknownError();

// Throws ECorvaneError(AMsg).
[[noreturn]] void RaiseCorvaneError(const QString &AMsg);

// Writes a text to the debug output (not the log file).
void DebugOutput(const QString &AText);
