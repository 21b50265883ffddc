/*
 * Keeps key=value pairs both in a hash, for lookup by key, and in a vector, for order. The hash
 * maps each key to an item the vector owns, and SetProperty is the one place that keeps the two in
 * step; every load goes through it. Loading picks the encoding from a byte-order mark or
 * FDefaultEncoding, splits the text into lines, skips blank and comment lines and trims keys and
 * values. Saving joins the items in vector order and encodes them in FDefaultEncoding.
 */
#include "Corvane/Properties.h"

#include "Corvane/Error.h"

#include <QFile>
#include <QIODevice>
#include <QSaveFile>
#include <QStringDecoder>
#include <QStringEncoder>

namespace
{
// Removes every character up to U+0020 from both ends.
QStringView TrimControls(QStringView s)
{
    // Both ends are cut, so "  a b\t" gives "a b", and a view of only spaces and tabs gives an
    // empty view.
    qsizetype b = 0, e = s.size();
    while (b < e && s[b].unicode() <= 0x20)
        ++b;
    while (e > b && s[e - 1].unicode() <= 0x20)
        --e;
    return s.mid(b, e - b);
}
} // namespace

void TProperties::Clear()
{
    FHashMap.clear();
    FList.clear();
}

QString TProperties::GetProperty(const QString &AName, const QString &ADefaultValue) const
{
    // A key that is present with an empty value returns that empty value, not ADefaultValue.
    const auto it = FHashMap.constFind(AName);
    return it == FHashMap.constEnd() ? ADefaultValue : it.value()->Value;
}

void TProperties::SetProperty(const QString &Key, const QString &AValue)
{
    const auto it = FHashMap.constFind(Key);
    // An existing key keeps its first position in FList; only its value changes.
    if (it != FHashMap.constEnd()) {
        it.value()->Value = AValue;
        return;
    }
    // Each item is allocated on its own, so the pointer stored in FHashMap stays valid when FList
    // reallocates.
    auto item = std::make_unique<TPropertyItem>(TPropertyItem{Key, AValue});
    FHashMap.insert(Key, item.get());
    FList.push_back(std::move(item));
}

void TProperties::LoadFromFile(const QString &AFilename)
{
    QFile file(AFilename);
    if (!file.open(QIODevice::ReadOnly))
        throw EFOpenError(
            QStringLiteral("Cannot open file \"%1\". %2").arg(AFilename, file.errorString()));
    LoadFromStream(&file);
}

void TProperties::LoadFromStream(QIODevice *AStream)
{
    if (!AStream)
        return;
    LoadFromBytes(AStream->readAll());
}

void TProperties::LoadFromBytes(const QByteArray &ABytes)
{
    // A byte-order mark selects its encoding; otherwise the default one is used.
    QStringConverter::Encoding encoding = FDefaultEncoding;
    qsizetype skip = 0;
    // The mark is cut off by the slice below, so it does not reach the parsed text.
    if (ABytes.startsWith("\xEF\xBB\xBF")) {
        encoding = QStringConverter::Utf8;
        skip = 3;
    } else if (ABytes.startsWith("\xFF\xFE")) {
        encoding = QStringConverter::Utf16LE;
        skip = 2;
    } else if (ABytes.startsWith("\xFE\xFF")) {
        encoding = QStringConverter::Utf16BE;
        skip = 2;
    }
    QStringDecoder decoder(encoding, QStringConverter::Flag::Stateless |
                                         QStringConverter::Flag::ConvertInitialBom);
    const QString text = decoder.decode(QByteArrayView(ABytes).sliced(skip));

    const QStringView all(text);
    qsizetype pos = 0;
    const qsizetype n = all.size();
    // The "<=" also handles text after the last line break. For "a=1\r\n" (n = 5), the first pass
    // takes "a=1" and sets pos to 5, the second takes an empty line, and pos 6 ends the loop.
    while (pos <= n) {
        qsizetype end = pos;
        while (end < n && all[end] != QLatin1Char('\r') && all[end] != QLatin1Char('\n'))
            ++end;
        const QStringView line = all.mid(pos, end - pos);
        // CR LF counts as one break, and a lone CR or LF also ends a line.
        if (end < n && all[end] == QLatin1Char('\r') && end + 1 < n &&
            all[end + 1] == QLatin1Char('\n'))
            pos = end + 2;
        else
            pos = end + 1;

        // The trim test makes sure the line is not empty before front() is read. A ';' counts as a
        // comment only in the first column.
        if (TrimControls(line).isEmpty() || line.front() == QLatin1Char(';'))
            continue;
        // The first '=' splits the line, so "a=b=c" sets key "a" to "b=c".
        const qsizetype eq = line.indexOf(QLatin1Char('='));
        if (eq < 0)
            continue; // no "=": empty key
        const QStringView key = TrimControls(line.left(eq));
        if (key.isEmpty())
            continue;
        // A key seen twice keeps the later value at the earlier position.
        SetProperty(key.toString(), TrimControls(line.mid(eq + 1)).toString());
    }
}

void TProperties::SaveToFile(const QString &AFilename) const
{
    // Written beside the file and swapped in whole: a failed write keeps the previous file.
    QSaveFile file(AFilename);
    // If SaveToStream throws, commit is never reached and QSaveFile discards its temporary file.
    if (!file.open(QIODevice::WriteOnly))
        throw EFOpenError(
            QStringLiteral("Cannot create file \"%1\". %2").arg(AFilename, file.errorString()));
    SaveToStream(&file);
    if (!file.commit())
        throw EInOutError(
            QStringLiteral("Cannot write file \"%1\". %2").arg(AFilename, file.errorString()));
}

void TProperties::SaveToStream(QIODevice *AStream) const
{
    if (!AStream)
        return;
    QString text;
    for (const auto &item : FList)
        text += item->Name + QLatin1Char('=') + item->Value + QStringLiteral("\r\n");
    QStringEncoder encoder(FDefaultEncoding, QStringConverter::Flag::Stateless);
    const QByteArray bytes = encoder.encode(text);
    // On a random-access device the text is written from the start.
    if (!AStream->isSequential())
        AStream->seek(0);
    if (AStream->write(bytes) != bytes.size())
        throw EInOutError(
            QStringLiteral("Cannot write properties: %1").arg(AStream->errorString()));
}
