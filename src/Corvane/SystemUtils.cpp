#include "Corvane/SystemUtils.h"

#include "Corvane/AppPaths.h"
#include "Corvane/Error.h"

#include <QCoreApplication>
#include <QCryptographicHash>
#include <QDebug>
#include <QDesktopServices>
#include <QDir>
#include <QFile>
#include <QFileInfo>
#include <QIODevice>
#include <QLocale>
#include <QPointer>
#include <QProcess>
#include <QRandomGenerator>
#include <QStringDecoder>
#include <QStringEncoder>
#include <QTimer>
#include <QUrl>
#include <QUuid>

#include <chrono>
#include <clocale>
#include <cstring>

// ---- Number format --------------------------------------------------------------------------

void InitDecimalSeparator()
{
    // The C locale writes "." and no group separators.
    QLocale dot = QLocale::c();
    dot.setNumberOptions(QLocale::OmitGroupSeparator | QLocale::RejectGroupSeparator);
    QLocale::setDefault(dot);
    std::setlocale(LC_NUMERIC, "C");
}

// The application object sets the C library's locale from the environment when it is
// constructed; set the number format right after that.
Q_COREAPP_STARTUP_FUNCTION(InitDecimalSeparator)

QString FloatToText(double value)
{
    return QLocale::c().toString(value, 'g', QLocale::FloatingPointShortest);
}

double TextToFloat(const QString &text, bool *ok)
{
    return QLocale::c().toDouble(text.trimmed(), ok);
}

// ---- Files and folders ----------------------------------------------------------------------

void KeepPrivate(const QString &APath)
{
#ifdef Q_OS_WIN
    Q_UNUSED(APath);
#else
    const QFileInfo info(APath);
    if (!info.exists())
        return;
    const QFileDevice::Permissions wanted =
        info.isDir() ? QFileDevice::ReadOwner | QFileDevice::WriteOwner | QFileDevice::ExeOwner |
                           QFileDevice::ReadUser | QFileDevice::WriteUser | QFileDevice::ExeUser
                     : QFileDevice::ReadOwner | QFileDevice::WriteOwner | QFileDevice::ReadUser |
                           QFileDevice::WriteUser;
    if (info.permissions() != wanted)
        QFile::setPermissions(APath, wanted);
#endif
}

void EnsureDirectory(const QString &ADir)
{
    if (!ADir.isEmpty() && QFileInfo(ADir).isDir())
        return;
    // A relative path lies below the documents folder (the current folder stays unchanged:
    // changing the process's current folder would disturb other threads).
    QString full = QDir::isAbsolutePath(ADir) ? ADir : GetDocumentsDir() + QLatin1Char('/') + ADir;
    full = QDir::cleanPath(QDir::fromNativeSeparators(full));

    QStringList missing; // innermost first
    QString path = full;
    while (!QFileInfo(path).exists()) {
        if (missing.size() >= 100)
            throw EDirPathError(QStringLiteral("Dir is Invalid."));
        missing.append(path);
        const int slash = path.lastIndexOf(QLatin1Char('/'));
        if (slash <= 0) {
            path = slash == 0 ? QStringLiteral("/") : QString();
            if (path.isEmpty())
                break;
        } else {
            path = path.left(slash);
        }
    }
    for (auto it = missing.crbegin(); it != missing.crend(); ++it) {
        if (!QDir().mkdir(*it) && !QFileInfo(*it).isDir())
            throw EInOutError(
                QStringLiteral("Cannot create folder %1").arg(QDir::toNativeSeparators(*it)));
    }
}

void DeleteFileIfExists(const QString &AFileName, bool ARaiseOnError)
{
    QFileInfo info(AFileName);
    if (!info.exists() && !info.isSymLink())
        return;
    QFile file(AFileName);
    file.setPermissions(file.permissions() | QFileDevice::WriteOwner | QFileDevice::WriteUser);
    if (!file.remove() && ARaiseOnError)
        throw EInOutError(
            QStringLiteral("Cannot delete %1: %2").arg(AFileName, file.errorString()));
}

// ---- Digests and texts ----------------------------------------------------------------------

QString BytesMD5(const QByteArray &AData)
{
    return QString::fromLatin1(
        QCryptographicHash::hash(AData, QCryptographicHash::Md5).toHex().toUpper());
}

QString StringMD5(const QString &AText)
{
    return BytesMD5(AText.toUtf8());
}

QString StreamMD5(QIODevice *AStream)
{
    QCryptographicHash hash(QCryptographicHash::Md5);
    if (AStream && (AStream->isOpen() || AStream->open(QIODevice::ReadOnly))) {
        if (!AStream->isSequential())
            AStream->seek(0);
        hash.addData(AStream);
    }
    return QString::fromLatin1(hash.result().toHex().toUpper());
}

QString RandomString(int ALength)
{
    static const QString chars =
        QStringLiteral("ABCDEFGHIJKLMNOPQRSTUVWXYZabcdefghijklmnopqrstuvwxyz1234567890");
    QString result;
    if (ALength <= 0)
        return result;
    // A generator seeded from the clock at every call, as before; the global generator
    // mixes in system entropy so two calls in the same tick still differ.
    QRandomGenerator gen(quint32(std::chrono::steady_clock::now().time_since_epoch().count()) ^
                         QRandomGenerator::global()->generate());
    result.reserve(ALength);
    for (int i = 0; i < ALength; ++i)
        result.append(chars.at(int(gen.bounded(quint32(chars.size())))));
    return result;
}

QString NewGuidString()
{
    return QUuid::createUuid().toString(QUuid::WithoutBraces).toUpper();
}

QString ToWindowsPath(const QString &APath)
{
    QString result = APath;
    return result.replace(QLatin1Char('/'), QLatin1Char('\\'));
}

// URL encoding as the manifest uses it: letters, digits and ! $ ' ( ) * - . @ _ stay, a blank
// becomes "+", every other character is written as %XX (upper case) per byte of its UTF-8 form.
QString URLEncodeSafe(const QString &AText)
{
    QStringEncoder encoder(QStringConverter::Utf8, QStringConverter::Flag::Stateless);
    const QByteArray bytes = encoder.encode(AText);
    if (encoder.hasError())
        return AText; // a lone surrogate has no UTF-8 form
    static const char hex[] = "0123456789ABCDEF";
    QString result;
    result.reserve(bytes.size() * 3);
    for (const char ch : bytes) {
        const auto b = static_cast<unsigned char>(ch);
        if ((b >= 'A' && b <= 'Z') || (b >= 'a' && b <= 'z') || (b >= '0' && b <= '9') ||
            (b != 0 && std::strchr("!$'()*-.@_", b)))
            result.append(QLatin1Char(char(b)));
        else if (b == ' ')
            result.append(QLatin1Char('+'));
        else
            result.append(QLatin1Char('%'))
                .append(QLatin1Char(hex[b >> 4]))
                .append(QLatin1Char(hex[b & 15]));
    }
    return result;
}

// "+" becomes a blank, each %XX a byte, then the bytes are read as UTF-8. A malformed escape
// or bytes that are not UTF-8 leave the text unchanged.
QString URLDecodeSafe(const QString &AText)
{
    QByteArray bytes;
    bytes.reserve(AText.size());
    const auto hexValue = [](QChar c) -> int {
        const char16_t u = c.unicode();
        if (u >= u'0' && u <= u'9')
            return u - u'0';
        if (u >= u'A' && u <= u'F')
            return u - u'A' + 10;
        if (u >= u'a' && u <= u'f')
            return u - u'a' + 10;
        return -1;
    };
    qsizetype run = 0; // start of the pending run of plain characters
    bool ok = true;
    const auto flush = [&](qsizetype end) {
        QStringEncoder encoder(QStringConverter::Utf8, QStringConverter::Flag::Stateless);
        bytes.append(encoder.encode(QStringView(AText).mid(run, end - run)));
        ok = ok && !encoder.hasError();
    };
    for (qsizetype i = 0; i < AText.size(); ++i) {
        const QChar c = AText[i];
        if (c == QLatin1Char('+')) {
            flush(i);
            bytes.append(' ');
            run = i + 1;
        } else if (c == QLatin1Char('%')) {
            flush(i);
            const int hi = i + 2 < AText.size() ? hexValue(AText[i + 1]) : -1;
            const int lo = hi >= 0 ? hexValue(AText[i + 2]) : -1;
            if (lo < 0)
                return AText;
            bytes.append(char(hi * 16 + lo));
            i += 2;
            run = i + 1;
        }
    }
    flush(AText.size());
    if (!ok)
        return AText;
    QStringDecoder decoder(QStringConverter::Utf8, QStringConverter::Flag::Stateless);
    const QString decoded = decoder.decode(bytes);
    if (decoder.hasError())
        return AText;
    return decoded;
}

// ---- Shell ----------------------------------------------------------------------------------

void ShellOpen(const QString &ATarget, bool AMax)
{
    Q_UNUSED(AMax);
    QUrl url = QUrl::fromUserInput(ATarget);
    if (!url.isValid())
        return;
    QDesktopServices::openUrl(url);
}

QString ShellParamLine(const QStringList &AParams)
{
    QStringList parts;
    for (const QString &p : AParams)
        parts.append(p.contains(QLatin1Char(' ')) ? QLatin1Char('"') + p + QLatin1Char('"') : p);
    return parts.join(QLatin1Char(' '));
}

void ShellOpenWithParams(const QString &AFile, const QStringList &AParams, bool AShow)
{
    Q_UNUSED(AShow);
    QProcess::startDetached(AFile, AParams);
}

// ---- Delayed calls --------------------------------------------------------------------------

void CallByTimeOut(int AInterval, std::function<void()> AProc, QObject *AOwner)
{
    if (!AProc)
        return;
    if (AInterval <= 0) {
        AProc();
        return;
    }
    QObject *context = AOwner ? AOwner : QCoreApplication::instance();
    if (!context)
        return;
    // The owner is the timer's context object: destroying it drops the call.
    QTimer::singleShot(AInterval, context, std::move(AProc));
}

// ---- Assertions and exceptions --------------------------------------------------------------

void AssertTrue(bool ACondition, const QString &AMessage)
{
    if (!ACondition)
        throw EAssertionFailed(AMessage.isEmpty() ? QStringLiteral("Assertion failure") : AMessage);
}

void RaiseUnknownError()
{
    throw EException(QStringLiteral("UnKnown Error."));
}

void RaiseCorvaneError(const QString &AMsg)
{
    throw ECorvaneError(AMsg);
}

void DebugOutput(const QString &AText)
{
    qDebug().noquote() << AText;
}
