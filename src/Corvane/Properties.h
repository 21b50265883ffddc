#pragma once

#include <QHash>
#include <QString>
#include <QStringConverter>

#include <memory>
#include <vector>

class QIODevice;

struct TPropertyItem {
    QString Name;
    QString Value;
};

// key=value text files (language catalogues and settings). Keeps the pairs in the order in
// which their keys were first set; keys are case-sensitive.
class TProperties
{
public:
    TProperties() = default;
    TProperties(const TProperties &) = delete;
    TProperties &operator=(const TProperties &) = delete;

    int GetCount() const { return int(FList.size()); }
    void Clear();
    QString GetProperty(const QString &AName, const QString &ADefaultValue = QString()) const;
    void SetProperty(const QString &Key, const QString &AValue);
    bool HasProperty(const QString &AName) const { return FHashMap.contains(AName); }
    const TPropertyItem &GetItem(int Index) const { return *FList.at(Index); }

    QStringConverter::Encoding GetDefaultEncoding() const { return FDefaultEncoding; }
    void SetDefaultEncoding(QStringConverter::Encoding Value) { FDefaultEncoding = Value; }

    // Adds the pairs of the file / stream to those held (does not clear first).
    // LoadFromFile throws EFOpenError when the file cannot be opened.
    void LoadFromFile(const QString &AFilename);
    void LoadFromStream(QIODevice *AStream);
    void LoadFromBytes(const QByteArray &ABytes);

    // Writes "Name=Value" CR LF per item, in FDefaultEncoding, no byte-order mark.
    // SaveToFile throws EFOpenError / EInOutError when the file cannot be written.
    void SaveToFile(const QString &AFilename) const;
    void SaveToStream(QIODevice *AStream) const;

private:
    QHash<QString, TPropertyItem *> FHashMap;
    std::vector<std::unique_ptr<TPropertyItem>> FList;
    QStringConverter::Encoding FDefaultEncoding = QStringConverter::Utf8;
};
