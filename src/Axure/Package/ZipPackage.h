#pragma once

#include <QByteArray>
#include <QHash>
#include <QMap>
#include <QString>
#include <QStringList>

#include <memory>
#include <optional>

struct zip;

// Zip packages of a preview site, written through files on disk with libzip.
//
// Every entry is compressed with Deflate (method 8) and its name is stored as UTF-8 with
// the UTF-8 flag. Storing a name that is already in the archive replaces that entry's data
// and keeps its place, so every name occurs once and the last one stored wins; the entries
// stay in the order their names were first stored.
//
// Memory stays bounded whatever the size of the package: AddEntry hands the data to
// background threads that deflate batches of entries into small part archives in a spool
// folder (each closed at up to PartBytes() of data); Finish/FinishToFile then copy the
// deflated data of every entry, in order, into the package without compressing it again.
// AddEntry waits while every compressing thread is busy and one more batch is waiting.
//
// Failures raise ECorvaneError with libzip's message (a failed write on a full disk says so).
class TZipPackage
{
public:
    // ASpoolDir: the folder that holds the part archives while the package is built (a
    // private sub-folder is made in it and removed with the package); empty: the system's
    // temporary folder.
    explicit TZipPackage(const QString &ASpoolDir = QString());
    ~TZipPackage();
    TZipPackage(const TZipPackage &) = delete;
    TZipPackage &operator=(const TZipPackage &) = delete;

    // Stores AData under AName (replacing an entry of that name).
    void AddEntry(const QString &AName, const QByteArray &AData);
    bool HasEntry(const QString &AName) const;
    QStringList EntryNames() const; // in the order first stored
    int Count() const;

    // Writes the archive to AFileName (replacing a file there only once the archive is
    // complete). The package takes no entries afterwards.
    void FinishToFile(const QString &AFileName);
    // Writes the archive and returns its bytes (for small archives). The package takes no
    // entries afterwards.
    QByteArray Finish();

    // Uncompressed bytes of entry data per part archive (at most; the first parts hold less).
    static qint64 PartBytes();
    // Part archives open at once while a package is written (default 256; more parts are
    // merged first). For tests.
    static void SetMaxOpenParts(int ACount);

    // Removes the spool folders ("zip-parts-*") in AFolder that a process left behind when it
    // was killed while it built a package: those whose lock file ("owner.lock") no running
    // process holds, and those of earlier versions (no lock file, only part archives, not
    // changed for AMinAgeSeconds). Returns how many were removed. A spool in use is never
    // touched.
    static int RemoveLeftoverSpools(const QString &AFolder, qint64 AMinAgeSeconds = 600);
    static QString SpoolLockName();

    // ---- Reading and changing existing archives ------------------------------------------

    // The entry names of an archive held in memory (throws when it is no zip).
    static QStringList ReadEntryNames(const QByteArray &AZip);
    // The bytes of one entry; std::nullopt when the archive has no such entry. Throws when
    // the archive or the entry cannot be read.
    static std::optional<QByteArray> ReadEntry(const QByteArray &AZip, const QString &AName);
    // The same for a zip file on disk; only the central directory and that entry are read.
    static std::optional<QByteArray> ReadEntryFromFile(const QString &AFileName,
                                                       const QString &AName);
    // Every entry of an archive held in memory, by name (throws when one cannot be read).
    static QMap<QString, QByteArray> ReadAllEntries(const QByteArray &AZip);
    // Replaces (or adds) one entry of the zip file on disk, compressed with Deflate, and
    // leaves the other entries as they are.
    static void ReplaceEntryInFile(const QString &AFileName, const QString &AName,
                                   const QByteArray &AData);

private:
    struct TImpl;
    std::unique_ptr<TImpl> F;
};
