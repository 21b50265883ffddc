/*
 * Keeps the option document encrypted on disk. Open decrypts the file into memory and parses it;
 * Save dumps the document as JSON, encrypts it in memory and writes it out whole. Both keys are
 * built from constant tables through BuildKey on each call. Inside their try blocks, Open and Save
 * catch any std::exception and log it with the file name, and Open then falls back to LoadDefault.
 * EncryptValue and DecryptValue likewise turn a cipher failure into the empty string.
 */
#include "Corvane/SecurityOptionBase.h"

#include "Corvane/DES.h"
#include "Corvane/DesUtil.h"
#include "Corvane/Error.h"
#include "Corvane/Logger.h"
#include "Corvane/SystemUtils.h"

#include <QBuffer>
#include <QFile>
#include <QFileInfo>

namespace
{

// The keys are never kept as one text in the program: each is put together from its
// table at every request.
constexpr char16_t kFileKeyTable[44] = {
    u'k', u'n', u'7', u'1', u'U', u'9', u'N', u'T', u'f', u'W', u'y', u'4', u'T', u'n', u's',
    u'%', u'_', u'7', u'*', u'h', u'h', u'o', u'F', u'3', u'S', u'p', u'o', u'L', u'@', u'm',
    u'U', u'H', u'W', u'G', u'g', u'=', u'q', u'r', u'X', u'!', u'y', u'b', u'&', u'Z'};
constexpr char16_t kValueKeyTable[40] = {
    u'D', u'f', u'P', u'I', u'K', u'!', u'~', u'^', u'p', u'R', u'K', u'H', u'4', u'A',
    u'O', u'~', u'n', u'=', u'1', u'~', u'R', u'^', u's', u'O', u'%', u'F', u'H', u'A',
    u'1', u'O', u'J', u'V', u'-', u'6', u'V', u'0', u'z', u'q', u'u', u'u'};

// The key has exactly N characters, one per table entry, in table order.
template <size_t N> QString BuildKey(const char16_t (&ATable)[N])
{
    QString key;
    key.reserve(qsizetype(N));
    for (const char16_t c : ATable)
        key.append(QChar(c));
    return key;
}

} // namespace

QString TSecurityOptionBase::GetFileKey() const
{
    return BuildKey(kFileKeyTable);
}

QString TSecurityOptionBase::GetValueKey() const
{
    return BuildKey(kValueKeyTable);
}

QString TSecurityOptionBase::EncryptValue(const QString &AText) const
{
    // Any std::exception from the cipher becomes the empty string, so callers must treat an empty
    // result as failure.
    try {
        return DesEncryptHex(AText, GetValueKey());
    } catch (const std::exception &) {
        return QString();
    }
}

QString TSecurityOptionBase::DecryptValue(const QString &AText) const
{
    try {
        return DesDecryptHex(AText, GetValueKey());
    } catch (const std::exception &) {
        return QString();
    }
}

// The right side is parsed in full before the assignment, so a parse error leaves *FData
// unchanged.
void TSecurityOptionBase::ReadDecrypted(const QByteArray &APlain)
{
    *FData = ParseObject(DecodeStoredText(APlain));
}

void TSecurityOptionBase::Open()
{
    const QString fileName = GetFileName();
    // A missing file is not an error and is not logged.
    if (!QFileInfo::exists(fileName)) {
        LoadDefault();
        return;
    }
    // A profile written by an earlier version may be readable by others.
    KeepPrivate(QFileInfo(fileName).absolutePath());
    KeepPrivate(fileName);
    try {
        QFile file(fileName);
        if (!file.open(QIODevice::ReadOnly))
            throw ECorvaneError(file.errorString());
        // The plain text is kept only in this in-memory buffer and is never written to disk.
        QBuffer plain;
        plain.open(QIODevice::ReadWrite);
        // A false result and any exception thrown in this block both end in the log entry and
        // LoadDefault.
        if (!TDesUtil::DecryptStream(&plain, &file, GetFileKey()))
            throw ECorvaneError(QStringLiteral("The file cannot be decrypted."));
        ReadDecrypted(plain.data());
    } catch (const std::exception &e) {
        // Fills *FData with the default document after the failure is logged.
        TLogger::GetInstance()->Error(QStringLiteral("TSecurityOptionBase.Open ") + fileName +
                                      QStringLiteral("  ") + ExceptionMessage(e));
        LoadDefault();
    }
}

void TSecurityOptionBase::Save()
{
    const QString fileName = GetFileName();
    try {
        // ASCII whatever the code page: the values are hexadecimal, anything else escaped.
        const std::string text =
            FData->dump(2, ' ', true, nlohmann::ordered_json::error_handler_t::replace);
        QBuffer plain;
        plain.setData(QByteArray::fromStdString(text));
        plain.open(QIODevice::ReadOnly);
        QBuffer cipher;
        cipher.open(QIODevice::ReadWrite);
        if (!TDesUtil::EntryptStream(&plain, &cipher, GetFileKey()))
            throw ECorvaneError(QStringLiteral("The document cannot be encrypted."));
        // WriteFileSafely receives only the encrypted bytes.
        WriteFileSafely(fileName, cipher.data());
    } catch (const std::exception &e) {
        // Failures are logged and not passed on, so the caller cannot tell that the file was left
        // unchanged.
        TLogger::GetInstance()->Error(QStringLiteral("TSecurityOptionBase.Save ") + fileName +
                                      QStringLiteral("  ") + ExceptionMessage(e));
    }
}
