#pragma once

#include "Corvane/ObjectList.h"

#include <QByteArray>
#include <QHash>
#include <QList>
#include <QString>

#include <memory>

class QIODevice;

// Page manifests ("info.xml" inside the packages) and the per-user prototype cache
// ("prototype.xml" in the application-data folder).

// One page of a capture.
class TAxurePage
{
public:
    TAxurePage() = default;
    TAxurePage(const QString &AName, const QString &AFileURL, const QString &ADataMD5)
        : FName(AName), FFileURL(AFileURL), FDataMD5(ADataMD5)
    {
    }

    // The page's file name without ".html".
    QString Name() const { return FName; }
    void SetName(const QString &AName) { FName = AName; }
    // "/files/" + name + "/data.js": the page's identity when manifests are compared.
    QString FileURL() const { return FFileURL; }
    void SetFileURL(const QString &AFileURL) { FFileURL = AFileURL; }
    // Two MD5 digests one after the other (HTML page, then data file without time stamp).
    QString DataMD5() const { return FDataMD5; }
    void SetDataMD5(const QString &ADataMD5) { FDataMD5 = ADataMD5; }

private:
    QString FName;
    QString FFileURL;
    QString FDataMD5;
};

using TAxurePageList = QList<TAxurePage *>;

// One manifest: the pages of a capture and the prototype it belongs to.
//
// "info.xml": <Axure><project projectID=".."><page name=".." url=".." md5=".."/>...
// name and url are URL-encoded (EncodeManifestValue), md5 is written as it is; two blanks
// of indentation per level, LF line ends, no XML declaration, no byte-order mark (both
// are accepted when reading). A base manifest (the file beside the full package) also
// carries baseHash on the project element: the digest of the full package it belongs to;
// the manifest inside a package has none.
class TAxureProject
{
public:
    TAxureProject() = default;
    TAxureProject(const TAxureProject &) = delete;
    TAxureProject &operator=(const TAxureProject &) = delete;

    const TObjectList<TAxurePage> &PageList() const { return FPageList; }
    TAxurePage *AddPage(const QString &AName, const QString &AFileURL, const QString &ADataMD5);

    QString ProjectID() const { return FProjectID; }
    void SetProjectID(const QString &AProjectID) { FProjectID = AProjectID; }
    // The digest of the full package this manifest is the base of (empty: not recorded, as
    // in every package's own manifest and in base manifests of earlier versions).
    QString BaseHash() const { return FBaseHash; }
    void SetBaseHash(const QString &ABaseHash) { FBaseHash = ABaseHash; }

    // Frees every page and empties the identifier.
    void Clear();
    // Frees every page; the identifier stays.
    void ClearPages() { FPageList.Clear(); }
    // The first page whose FileURL equals AURL exactly, or null.
    TAxurePage *GetPageByURL(const QString &AURL) const;

    // Reads a manifest and appends its pages (any root element name is accepted; without a
    // "project" child the manifest stays as it is). Throws ECorvaneError on malformed XML;
    // pages read before the error are kept out (nothing is appended then).
    void ReadXMLInfo(QIODevice *AStream);
    void ReadXMLInfo(const QByteArray &AXml);
    // Writes the manifest ("info.xml").
    void SaveToStream(QIODevice *AStream) const;
    QByteArray SaveToBytes() const;

private:
    TObjectList<TAxurePage> FPageList;
    QString FProjectID;
    QString FBaseHash;
};

// One entry of the prototype cache: the base hash of the last full upload of a prototype.
class TAxurePrototype
{
public:
    TAxurePrototype() = default;
    TAxurePrototype(const QString &APrototypeID, const QString &ABaseHash)
        : FBaseHash(ABaseHash), FPrototypeID(APrototypeID)
    {
    }

    QString BaseHash() const { return FBaseHash; }
    void SetBaseHash(const QString &ABaseHash) { FBaseHash = ABaseHash; }
    QString PrototypeID() const { return FPrototypeID; }
    void SetPrototypeID(const QString &APrototypeID) { FPrototypeID = APrototypeID; }

private:
    QString FBaseHash;
    QString FPrototypeID;
};

// The prototype cache file: <axure><prototypes><prototype id=".." baseHash=".."/>...
// Loaded when constructed, written again when destroyed. It never throws: a missing or
// unreadable file gives an empty list, a write failure is logged.
//
// Several processes (the window and the command line) may use the file at once. Writing
// merges under a lock file: what the file holds now is read first, and an entry that
// another process added, or changed since this one last read the file, is kept unless
// this process changed that entry itself.
class TAxureCacheConfig
{
public:
    // AFileName empty: GetPrototypeXmlFile().
    explicit TAxureCacheConfig(const QString &AFileName = QString());
    ~TAxureCacheConfig();
    TAxureCacheConfig(const TAxureCacheConfig &) = delete;
    TAxureCacheConfig &operator=(const TAxureCacheConfig &) = delete;

    QString FileName() const { return FFileName; }
    const TObjectList<TAxurePrototype> &PrototypeList() const { return FPrototypeList; }

    void Clear();
    // Whether the file's folder exists or can be made and takes a new file; AError says why
    // not. The file is written after an upload, so a publish asks before it begins.
    bool CheckWritable(QString &AError) const;
    // An entry with the same identifier gets APrototype's base hash (nothing is written);
    // otherwise APrototype is appended and the file is written at once.
    void AddPrototype(std::unique_ptr<TAxurePrototype> APrototype);
    // The first entry with that identifier (exact comparison), or null.
    TAxurePrototype *GetPrototypeByID(const QString &APrototypeID) const;
    // Takes in what other processes wrote to the file since it was last read or written
    // (the same merge as writing; nothing is written).
    void Reload();

    // The file's contents for a list (used by SaveConfig; public for tests and fuzzing).
    static QByteArray ToXml(const TObjectList<TAxurePrototype> &AList);
    // Reads entries from the file's contents; throws ECorvaneError on malformed XML.
    static void FromXml(const QByteArray &AXml, TObjectList<TAxurePrototype> &AList);

private:
    void LoadConfig();
    void SaveConfig();
    // Reads the file's entries; false when it is missing or unreadable (logged).
    bool ReadFile(TObjectList<TAxurePrototype> &AList) const;
    void MergeFrom(const TObjectList<TAxurePrototype> &AFile);

    QString FFileName;
    TObjectList<TAxurePrototype> FPrototypeList;
    QHash<QString, QString> FFileState; // base hash by identifier as the file last held it
};

// The page cache: the manifest of the current capture and the prototype cache file.
// One process-wide instance (GetAxureCacheManager); only one publish uses it at a time.
class TAxureCacheManager
{
public:
    // AConfigFile empty: GetPrototypeXmlFile().
    explicit TAxureCacheManager(const QString &AConfigFile = QString());
    ~TAxureCacheManager();
    TAxureCacheManager(const TAxureCacheManager &) = delete;
    TAxureCacheManager &operator=(const TAxureCacheManager &) = delete;

    // The manifest of the current capture, filled by the fingerprint.
    TAxureProject *TempProject() const { return FTempProject.get(); }
    TAxureCacheConfig *Config() const { return FConfig.get(); }

    // Records the base hash of a prototype: an existing entry is updated (written at
    // shutdown), a new one is written to the cache file at once.
    void AddPrototypeHash(const QString &APrototypeID, const QString &ABaseHash);
    TAxurePrototype *GetPrototypeByID(const QString &APrototypeID) const;

    // Compares the current capture with the base manifest of AProjectID (a prototype
    // identifier; see LoadBaseManifest). False when there is no full package, no base, the
    // base belongs to another prototype or to another full package than the one whose digest
    // ABaseHash is (the base hash the service confirmed last, which another process with
    // another temporary folder may have changed): a full upload is needed. AMayDelete: a base
    // that cannot be read is deleted with the full package (a dry run passes false and
    // changes no file). The pages in the lists belong to the manifests: those of
    // ARemoveList stay valid until the next CheckPageList or the manager's destruction.
    bool CheckPageList(const QString &AProjectID, const QString &ABaseHash,
                       TAxurePageList &AAddList, TAxurePageList &ARemoveList,
                       bool AMayDelete = true);

    // ---- The base of the next patch -------------------------------------------------------
    // The manifest of what the service last confirmed for a prototype is kept beside its
    // full package (GetBaseManifestFile), written only once the service has processed an
    // upload, so a package that never went up can never become the base. A full package
    // written before that file existed carries its base inside, as "info.xml".

    // The base manifest of the prototype: the file beside the full package, or, without it,
    // the package's own "info.xml". Null when there is none (an empty file says so) or it
    // cannot be read; AMayDelete: an unreadable one is deleted with the full package. Its
    // BaseHash is the recorded one; where none is recorded (the package's own manifest, a
    // file of an earlier version), the digest of the full package beside it, or empty
    // without a package.
    static std::unique_ptr<TAxureProject> LoadBaseManifest(const QString &APrototypeID,
                                                           bool AMayDelete);
    // Called before a new full package replaces the prototype's package: a base that still
    // lives inside the old package is copied beside it with the old package's digest (an
    // empty file when there is none), so the new package's own manifest does not become the
    // base before it is confirmed. Throws when the file cannot be written.
    static void KeepBaseManifest(const QString &APrototypeID);
    // Called once the service has processed an upload: AManifest (a manifest as the package
    // holds it) becomes the base, recorded with ABaseHash, the digest of the full package the
    // service now holds the prototype's state against. When it cannot be written the old base
    // and the full package are deleted (the next upload is a full one, never a patch against
    // an older state) and ECorvaneError is thrown.
    static void ConfirmBaseManifest(const QString &APrototypeID, const QByteArray &AManifest,
                                    const QString &ABaseHash);

    // The manifest inside a package: null when its "info.xml" is empty; null when the file
    // is no readable zip, has no "info.xml" or holds malformed XML, and then, with
    // ADeleteUnreadable, the package file is deleted (a failure to delete it is thrown,
    // EInOutError).
    static std::unique_ptr<TAxureProject> LoadProjectFromZip(const QString &AFileName,
                                                             bool ADeleteUnreadable = true);
    // Appends to AAddList the pages of the current capture that are new or changed, to
    // ARemoveList the pages of AOld that are gone. False (lists untouched) when AOld belongs
    // to another prototype.
    bool ComparePages(const TAxureProject *AOld, TAxurePageList &AAddList,
                      TAxurePageList &ARemoveList) const;

private:
    std::unique_ptr<TAxureProject> FTempProject;
    std::unique_ptr<TAxureCacheConfig> FConfig;
    std::unique_ptr<TAxureProject> FOldProject; // manifest of the last CheckPageList
};

// The process-wide cache manager, created (loading the cache file) on first use.
TAxureCacheManager *GetAxureCacheManager();
// Frees it (writing the cache file); the next GetAxureCacheManager makes a new one.
void FreeAxureCacheManager();

// URL encoding of the manifest's name and url attributes: A-Z, a-z, 0-9 and ! $ ' ( ) * - .
// @ _ stay, a blank becomes "+", every other character "%XX" per UTF-8 byte (upper-case
// hexadecimal). A value that cannot be encoded (unpaired surrogate) is returned as it is.
QString EncodeManifestValue(const QString &AValue);
// The reverse: "+" is a blank, "%XX" a byte, the bytes UTF-8. A malformed escape or
// invalid UTF-8 returns the value as it is.
QString DecodeManifestValue(const QString &AValue);
