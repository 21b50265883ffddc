#pragma once

#include <QByteArray>
#include <QHash>
#include <QMap>
#include <QString>
#include <QStringList>

#include <optional>

struct zip;
struct zip_source;

// Zip packages of a preview site, built in memory with libzip.
//
// Every entry is compressed with Deflate (method 8) and its name is stored as UTF-8 with
// the UTF-8 flag. Storing a name that is already in the archive replaces that entry, so
// every name occurs once and the last one stored wins.
//
// Failures raise ECorvaneError with libzip's message.
class TZipPackage
{
public:
    TZipPackage();
    ~TZipPackage();
    TZipPackage(const TZipPackage &) = delete;
    TZipPackage &operator=(const TZipPackage &) = delete;

    // Stores AData under AName (replacing an entry of that name).
    void AddEntry(const QString &AName, const QByteArray &AData);
    bool HasEntry(const QString &AName) const;
    QStringList EntryNames() const; // in the order first stored
    int Count() const { return int(FOrder.size()); }

    // Writes the archive and returns its bytes. The package takes no entries afterwards.
    QByteArray Finish();

    // ---- Reading and changing existing archives ------------------------------------------

    // The entry names of an archive held in memory (throws when it is no zip).
    static QStringList ReadEntryNames(const QByteArray &AZip);
    // The bytes of one entry; std::nullopt when the archive has no such entry. Throws when
    // the archive or the entry cannot be read.
    static std::optional<QByteArray> ReadEntry(const QByteArray &AZip, const QString &AName);
    // Every entry of an archive held in memory, by name (throws when one cannot be read).
    static QMap<QString, QByteArray> ReadAllEntries(const QByteArray &AZip);
    // Replaces (or adds) one entry of the zip file on disk, compressed with Deflate, and
    // leaves the other entries as they are.
    static void ReplaceEntryInFile(const QString &AFileName, const QString &AName,
                                   const QByteArray &AData);

private:
    zip *FArchive = nullptr;
    zip_source *FBuffer = nullptr;    // the in-memory archive libzip writes into
    QHash<QString, QByteArray> FData; // bodies kept alive until the archive is written
    QStringList FOrder;
    bool FFinished = false;
};
