/*
 * Keeps a JSON object in memory and moves it to and from one file. Open reads, decodes and parses
 * the file and falls back to LoadDefault, which parses GetDefaultJSON and saves the result. Save
 * serialises the object and writes it through a temporary file. Failures in these paths are caught
 * and logged, so the in-memory document stays usable even when the disk is not.
 */
#include "Corvane/AppOptionBase.h"

#include "Corvane/Error.h"
#include "Corvane/Logger.h"
#include "Corvane/SystemUtils.h"

#include <QFile>
#include <QFileInfo>
#include <QSaveFile>
#include <QStringConverter>
#include <QStringDecoder>

// Data() is already an empty object before the subclass calls Open.
TAppOptionBase::TAppOptionBase()
    : FData(std::make_shared<nlohmann::ordered_json>(nlohmann::ordered_json::object()))
{
}

TAppOptionBase::~TAppOptionBase() = default;

nlohmann::ordered_json TAppOptionBase::ParseObject(const QByteArray &AUtf8)
{
    nlohmann::ordered_json document;
    try {
        // The library's parse errors become ECorvaneError, so callers catch a single type.
        document = nlohmann::ordered_json::parse(AUtf8.cbegin(), AUtf8.cend());
    } catch (const nlohmann::ordered_json::exception &e) {
        throw ECorvaneError(QStringLiteral("Not a JSON document: ") + QString::fromUtf8(e.what()));
    }
    // Valid JSON that is not an object, such as "[1]" or "42", is rejected as well.
    if (!document.is_object())
        throw ECorvaneError(QStringLiteral("The document is not a JSON object."));
    return document;
}

QByteArray TAppOptionBase::DecodeStoredText(const QByteArray &ABytes)
{
    const std::optional<QStringConverter::Encoding> bom = QStringConverter::encodingForData(ABytes);
    // A byte-order mark such as UTF-16's picks the decoder. Without one, the bytes are read in the
    // system's code page.
    QStringDecoder decoder(bom ? *bom : QStringConverter::System);
    const QString text = decoder(ABytes);
    // Bytes the decoder cannot map fail the whole read rather than passing through as replacement
    // characters.
    if (decoder.hasError())
        throw ECorvaneError(QStringLiteral("The text cannot be decoded."));
    return text.toUtf8();
}

void TAppOptionBase::WriteFileSafely(const QString &AFileName, const QByteArray &ABytes)
{
    QSaveFile file(AFileName);
    if (!file.open(QIODevice::WriteOnly))
        throw ECorvaneError(file.errorString());
    // A short write also counts as a failure. The commit then replaces the old file only with a
    // complete one.
    if (file.write(ABytes) != ABytes.size() || !file.commit())
        throw ECorvaneError(file.errorString());
    // KeepPrivate runs only after the commit, when the file exists.
    KeepPrivate(QFileInfo(AFileName).absolutePath());
    KeepPrivate(AFileName);
}

void TAppOptionBase::LoadDefault()
{
    // The default document holds even when it cannot be stored: the program keeps working
    // and the next save tries again.
    try {
        *FData = ParseObject(GetDefaultJSON().toUtf8());
    } catch (const std::exception &e) {
        *FData = nlohmann::ordered_json::object();
        // A default that does not parse still leaves an empty object, and that object is saved
        // below.
        TLogger::GetInstance()->Error(QStringLiteral("TAppOptionBase.LoadDefault ") +
                                      ExceptionMessage(e));
    }
    try {
        EnsureDirectory(QFileInfo(GetFileName()).absolutePath());
    } catch (const std::exception &e) {
        TLogger::GetInstance()->Error(QStringLiteral("TAppOptionBase.LoadDefault ") +
                                      GetFileName() + QStringLiteral("  ") + ExceptionMessage(e));
        // Without the folder the save would fail anyway, so it is skipped and the document stays
        // in memory only.
        return;
    }
    Save();
}

void TAppOptionBase::Open()
{
    const QString fileName = GetFileName();
    if (!QFileInfo::exists(fileName)) {
        LoadDefault();
        return;
    }
    // A file written by an earlier version may be readable by others.
    KeepPrivate(QFileInfo(fileName).absolutePath());
    KeepPrivate(fileName);
    try {
        QFile file(fileName);
        if (!file.open(QIODevice::ReadOnly))
            throw ECorvaneError(file.errorString());
        *FData = ParseObject(DecodeStoredText(file.readAll()));
    } catch (const std::exception &e) {
        TLogger::GetInstance()->Error(QStringLiteral("TAppOptionBase.Open ") + fileName +
                                      QStringLiteral("  ") + ExceptionMessage(e));
        // An unreadable or malformed file gets overwritten by the default document, because
        // LoadDefault saves.
        LoadDefault();
    }
}

void TAppOptionBase::Save()
{
    const QString fileName = GetFileName();
    try {
        // Indent of 2, with non-ASCII characters escaped. Invalid UTF-8 in strings is replaced
        // instead of making dump throw.
        const std::string text =
            FData->dump(2, ' ', true, nlohmann::ordered_json::error_handler_t::replace);
        WriteFileSafely(fileName, QByteArray::fromStdString(text));
    } catch (const std::exception &e) {
        TLogger::GetInstance()->Error(QStringLiteral("TAppOptionBase.Save ") + fileName +
                                      QStringLiteral("  ") + ExceptionMessage(e));
    }
}

void TAppOptionBase::Clear()
{
    // Members are erased one by one, which keeps the value an object, so Data() is still an object
    // afterwards.
    while (!FData->empty())
        FData->erase(FData->begin());
}

QString TAppOptionBase::AsJSON(bool AIdent, bool AUniversalTime) const
{
    Q_UNUSED(AUniversalTime);
    // -1 gives compact output. Here non-ASCII characters are kept as they are, unlike in the file
    // written by Save.
    const std::string text =
        FData->dump(AIdent ? 2 : -1, ' ', false, nlohmann::ordered_json::error_handler_t::replace);
    return QString::fromStdString(text);
}

nlohmann::ordered_json TAppOptionBase::AsJSONObject() const
{
    // Returns a copy; changing it does not touch the stored document.
    return *FData;
}
