/*
 * Keeps the local state that incremental uploads rely on. Project manifests are read and written
 * as XML, with a project element holding one element per page; names and URLs are percent-encoded.
 * A cache file maps prototype identifiers to base hashes. TAxureCacheConfig loads that file on
 * construction, merges the entries on disk into memory under a lock file before every save, and
 * saves again on destruction. TAxureCacheManager loads the base manifest kept for a prototype and
 * checks its hash against the one given. It then compares the base with FTempProject to fill the
 * lists of pages to add and remove. One process-wide manager is created lazily under a mutex.
 */
#include "Axure/Package/AxureCacheManager.h"

#include "Axure/Package/ZipPackage.h"
#include "Corvane/AppPaths.h"
#include "Corvane/Error.h"
#include "Corvane/Logger.h"
#include "Corvane/SystemUtils.h"

#include <QBuffer>
#include <QDir>
#include <QFile>
#include <QFileInfo>
#include <QLockFile>
#include <QSaveFile>
#include <QStringDecoder>
#include <QTemporaryFile>
#include <QXmlStreamReader>
#include <QXmlStreamWriter>

#include <mutex>

// ---- URL encoding of the manifest ----------------------------------------------------------

namespace
{

bool IsUnreservedManifestChar(char c)
{
    // Bytes of multi-byte UTF-8 sequences are negative as char, so they fall outside these ranges
    // and get percent-encoded. For example, "é" becomes "%C3%A9".
    if ((c >= 'A' && c <= 'Z') || (c >= 'a' && c <= 'z') || (c >= '0' && c <= '9'))
        return true;
    switch (c) {
    case '!':
    case '$':
    case '\'':
    case '(':
    case ')':
    case '*':
    case '-':
    case '.':
    case '@':
    case '_':
        return true;
    default:
        return false;
    }
}

bool HasUnpairedSurrogate(const QString &AText)
{
    // A lone surrogate has no exact UTF-8 form, so EncodeManifestValue leaves such a value
    // unencoded instead of losing the character.
    for (qsizetype i = 0; i < AText.size(); ++i) {
        const QChar c = AText[i];
        if (c.isHighSurrogate()) {
            if (i + 1 >= AText.size() || !AText[i + 1].isLowSurrogate())
                return true;
            // Skips the low half of a valid pair.
            ++i;
        } else if (c.isLowSurrogate()) {
            return true;
        }
    }
    return false;
}

int HexValue(char c)
{
    if (c >= '0' && c <= '9')
        return c - '0';
    if (c >= 'A' && c <= 'F')
        return c - 'A' + 10;
    if (c >= 'a' && c <= 'f')
        return c - 'a' + 10;
    // Returns -1 for a non-hex character, which DecodeManifestValue treats as a malformed escape.
    return -1;
}

// The attributes of the elements that the two XML files use: the first child named
// AChild of the root element, and that element's children named AGrandChild. The whole
// document is read so that an error anywhere in it is reported.
struct TXmlSelection {
    // Set only for the first AChild directly under the root; later siblings with the same name are
    // not read.
    bool Found = false;
    QXmlStreamAttributes ChildAttributes;
    // Attributes of the AGrandChild elements directly inside that first AChild, in document order.
    QList<QXmlStreamAttributes> GrandChildren;
};

TXmlSelection SelectElements(QXmlStreamReader &AReader, const QString &AChild,
                             const QString &AGrandChild)
{
    TXmlSelection result;
    // Depth is 1 for the root, 2 for its children and 3 for theirs. In
    // <Axure><project><page/></project></Axure>, the page element is at depth 3. The root's name
    // is not checked.
    int depth = 0;
    bool inChild = false;
    bool sawRoot = false;
    while (!AReader.atEnd()) {
        switch (AReader.readNext()) {
        case QXmlStreamReader::StartElement:
            ++depth;
            if (depth == 1) {
                sawRoot = true;
            } else if (depth == 2 && !result.Found && AReader.name() == AChild) {
                result.Found = true;
                result.ChildAttributes = AReader.attributes();
                inChild = true;
            } else if (depth == 3 && inChild && AReader.name() == AGrandChild) {
                result.GrandChildren.append(AReader.attributes());
            }
            break;
        case QXmlStreamReader::EndElement:
            // inChild is only ever set for the first matching child, so ending any depth-2 element
            // clears it safely. Later siblings with the same name are then skipped because Found
            // is already set.
            if (depth == 2)
                inChild = false;
            --depth;
            break;
        default:
            break;
        }
    }
    // Reading runs to the end even after the child is found, so malformed XML anywhere throws. No
    // state of the caller changes before this point.
    if (AReader.hasError())
        throw ECorvaneError(QStringLiteral("XML error at line %1: %2")
                                .arg(AReader.lineNumber())
                                .arg(AReader.errorString()));
    if (!sawRoot)
        throw ECorvaneError(QStringLiteral("XML error: no root element"));
    return result;
}

// The auto-formatting writer starts a document without declaration with a line break and
// ends it without one; the files start with the root element and end with a line break.
QByteArray TidyXml(QByteArray AXml)
{
    // The writer's output "\n<axure>...</axure>" becomes "<axure>...</axure>\n".
    while (AXml.startsWith('\n'))
        AXml.remove(0, 1);
    if (!AXml.endsWith('\n'))
        AXml.append('\n');
    return AXml;
}

QString AttributeOrEmpty(const QXmlStreamAttributes &AAttributes, const QString &AName)
{
    // A missing attribute gives a null string, which is read as an empty value.
    return AAttributes.hasAttribute(AName) ? AAttributes.value(AName).toString() : QString();
}

// The digest of a full package as the base hash names it; empty when it cannot be read.
QString FileDigest(const QString &AFileName)
{
    QFile file(AFileName);
    // Returns empty when the file cannot be opened, so the caller gets no hash rather than an
    // error.
    return file.open(QIODevice::ReadOnly) ? StreamMD5(&file) : QString();
}

} // namespace

QString EncodeManifestValue(const QString &AValue)
{
    // A value that can't be encoded faithfully is written as it stands.
    if (HasUnpairedSurrogate(AValue))
        return AValue;
    static const char hex[] = "0123456789ABCDEF";
    const QByteArray bytes = AValue.toUtf8();
    QString out;
    // Every byte takes at most three characters, as "%2F".
    out.reserve(bytes.size() * 3);
    for (const char c : bytes) {
        if (IsUnreservedManifestChar(c)) {
            out.append(QLatin1Char(c));
        } else if (c == ' ') {
            // A space becomes "+", so a literal "+" must be escaped: it is not unreserved and
            // becomes "%2B", which makes decoding round-trip.
            out.append(QLatin1Char('+'));
        } else {
            // The cast keeps the shift in 0..15: '/' (0x2F) gives "%2F".
            const auto b = static_cast<unsigned char>(c);
            out.append(QLatin1Char('%'));
            out.append(QLatin1Char(hex[b >> 4]));
            out.append(QLatin1Char(hex[b & 15]));
        }
    }
    return out;
}

QString DecodeManifestValue(const QString &AValue)
{
    // Reverses EncodeManifestValue: "a+b%2Fc" gives "a b/c". Any malformed input returns AValue
    // unchanged instead of throwing.
    const QByteArray in = AValue.toUtf8();
    QByteArray bytes;
    bytes.reserve(in.size());
    for (qsizetype i = 0; i < in.size(); ++i) {
        const char c = in[i];
        if (c == '+') {
            bytes.append(' ');
        } else if (c == '%') {
            // A "%" needs two more characters: "%2" stops here, while "%2F" does not.
            if (i + 2 >= in.size())
                return AValue;
            const int hi = HexValue(in[i + 1]);
            const int lo = HexValue(in[i + 2]);
            if (hi < 0 || lo < 0)
                return AValue;
            bytes.append(char(hi * 16 + lo));
            i += 2;
        } else {
            bytes.append(c);
        }
    }
    // A stateless decoder reports invalid UTF-8 on this call alone, as with "%C3" by itself, and
    // the raw value is then kept.
    QStringDecoder decoder(QStringDecoder::Utf8, QStringDecoder::Flag::Stateless);
    const QString text = decoder.decode(bytes);
    if (decoder.hasError())
        return AValue;
    return text;
}

// ---- TAxureProject -------------------------------------------------------------------------

TAxurePage *TAxureProject::AddPage(const QString &AName, const QString &AFileURL,
                                   const QString &ADataMD5)
{
    // FPageList takes ownership; the returned pointer lives as long as the list keeps the page.
    return FPageList.Add(std::make_unique<TAxurePage>(AName, AFileURL, ADataMD5));
}

void TAxureProject::Clear()
{
    FPageList.Clear();
    FProjectID.clear();
}

TAxurePage *TAxureProject::GetPageByURL(const QString &AURL) const
{
    // A linear search with exact, case-sensitive URL compare; the first match wins, and null means
    // none.
    for (TAxurePage *page : FPageList)
        if (page->FileURL() == AURL)
            return page;
    return nullptr;
}

void TAxureProject::ReadXMLInfo(QIODevice *AStream)
{
    // A null stream or a manifest without a project element leaves the project unchanged. Pages
    // are appended to those already held, and md5 is taken raw, without decoding.
    if (!AStream)
        return;
    QXmlStreamReader reader(AStream);
    const TXmlSelection sel =
        SelectElements(reader, QStringLiteral("project"), QStringLiteral("page"));
    if (!sel.Found)
        return;
    FProjectID = AttributeOrEmpty(sel.ChildAttributes, QStringLiteral("projectID"));
    FBaseHash = AttributeOrEmpty(sel.ChildAttributes, QStringLiteral("baseHash"));
    for (const QXmlStreamAttributes &attrs : sel.GrandChildren) {
        AddPage(DecodeManifestValue(AttributeOrEmpty(attrs, QStringLiteral("name"))),
                DecodeManifestValue(AttributeOrEmpty(attrs, QStringLiteral("url"))),
                AttributeOrEmpty(attrs, QStringLiteral("md5")));
    }
}

void TAxureProject::ReadXMLInfo(const QByteArray &AXml)
{
    // QBuffer reads through a pointer to a QByteArray, hence the local copy.
    QByteArray copy = AXml;
    QBuffer buffer(&copy);
    buffer.open(QIODevice::ReadOnly);
    ReadXMLInfo(&buffer);
}

void TAxureProject::SaveToStream(QIODevice *AStream) const
{
    AStream->write(SaveToBytes());
}

QByteArray TAxureProject::SaveToBytes() const
{
    QByteArray bytes;
    QXmlStreamWriter writer(&bytes);
    writer.setAutoFormatting(true);
    writer.setAutoFormattingIndent(2);
    // Writes <Axure><project projectID baseHash><page name url md5/>…</project></Axure> with
    // two-space indents, in the shape ReadXMLInfo reads back.
    writer.writeStartElement(QStringLiteral("Axure"));
    writer.writeStartElement(QStringLiteral("project"));
    writer.writeAttribute(QStringLiteral("projectID"), FProjectID);
    // An empty base hash is left out; reading the file back gives an empty value again.
    if (!FBaseHash.isEmpty())
        writer.writeAttribute(QStringLiteral("baseHash"), FBaseHash);
    for (const TAxurePage *page : FPageList) {
        writer.writeEmptyElement(QStringLiteral("page"));
        writer.writeAttribute(QStringLiteral("name"), EncodeManifestValue(page->Name()));
        writer.writeAttribute(QStringLiteral("url"), EncodeManifestValue(page->FileURL()));
        writer.writeAttribute(QStringLiteral("md5"), page->DataMD5());
    }
    writer.writeEndElement();
    writer.writeEndElement();
    return TidyXml(bytes);
}

// ---- TAxureCacheConfig ---------------------------------------------------------------------

TAxureCacheConfig::TAxureCacheConfig(const QString &AFileName)
    : FFileName(AFileName.isEmpty() ? GetPrototypeXmlFile() : AFileName)
{
    // An empty file name selects GetPrototypeXmlFile().
    LoadConfig();
}

TAxureCacheConfig::~TAxureCacheConfig()
{
    // Saving here merges the disk entries first, so changes that other processes made are kept.
    SaveConfig();
}

void TAxureCacheConfig::Clear()
{
    FPrototypeList.Clear();
}

void TAxureCacheConfig::AddPrototype(std::unique_ptr<TAxurePrototype> APrototype)
{
    if (!APrototype)
        return;
    // A known identifier only has its hash updated in memory, without a save. Only a new entry is
    // written at once.
    if (TAxurePrototype *existing = GetPrototypeByID(APrototype->PrototypeID())) {
        existing->SetBaseHash(APrototype->BaseHash());
        return;
    }
    FPrototypeList.Add(std::move(APrototype));
    SaveConfig();
}

bool TAxureCacheConfig::CheckWritable(QString &AError) const
{
    const QString folder = QFileInfo(FFileName).absolutePath();
    if (!QDir().mkpath(folder)) {
        AError = QStringLiteral("cannot make the folder ") + folder;
        return false;
    }
    // The file is replaced through a temporary file beside it: try one.
    QTemporaryFile probe(folder + QStringLiteral("/prototype-XXXXXX.tmp"));
    // The probe is removed when it goes out of scope, so a successful check leaves no file behind.
    if (!probe.open()) {
        AError = probe.errorString();
        return false;
    }
    return true;
}

TAxurePrototype *TAxureCacheConfig::GetPrototypeByID(const QString &APrototypeID) const
{
    // The first entry with the identifier wins; MergeFrom and SaveConfig follow the same rule.
    for (TAxurePrototype *item : FPrototypeList)
        if (item->PrototypeID() == APrototypeID)
            return item;
    return nullptr;
}

QByteArray TAxureCacheConfig::ToXml(const TObjectList<TAxurePrototype> &AList)
{
    QByteArray bytes;
    QXmlStreamWriter writer(&bytes);
    writer.setAutoFormatting(true);
    writer.setAutoFormattingIndent(2);
    // Writes every entry, duplicates included, as <axure><prototypes><prototype id
    // baseHash/>…</prototypes></axure>.
    writer.writeStartElement(QStringLiteral("axure"));
    writer.writeStartElement(QStringLiteral("prototypes"));
    for (const TAxurePrototype *item : AList) {
        writer.writeEmptyElement(QStringLiteral("prototype"));
        writer.writeAttribute(QStringLiteral("id"), item->PrototypeID());
        writer.writeAttribute(QStringLiteral("baseHash"), item->BaseHash());
    }
    writer.writeEndElement();
    writer.writeEndElement();
    return TidyXml(bytes);
}

void TAxureCacheConfig::FromXml(const QByteArray &AXml, TObjectList<TAxurePrototype> &AList)
{
    QXmlStreamReader reader(AXml);
    const TXmlSelection sel =
        SelectElements(reader, QStringLiteral("prototypes"), QStringLiteral("prototype"));
    // Entries are appended to AList. A file without a prototypes element adds none, and malformed
    // XML throws before anything is added.
    for (const QXmlStreamAttributes &attrs : sel.GrandChildren)
        AList.Add(
            std::make_unique<TAxurePrototype>(AttributeOrEmpty(attrs, QStringLiteral("id")),
                                              AttributeOrEmpty(attrs, QStringLiteral("baseHash"))));
}

bool TAxureCacheConfig::ReadFile(TObjectList<TAxurePrototype> &AList) const
{
    QFile file(FFileName);
    // A missing file is simply no cache. Open or parse errors are logged, and in every failure
    // AList is left as it was.
    if (!file.exists())
        return false;
    try {
        if (!file.open(QIODevice::ReadOnly))
            throw ECorvaneError(file.errorString());
        TObjectList<TAxurePrototype> loaded;
        FromXml(file.readAll(), loaded);
        AList = std::move(loaded);
        return true;
    } catch (const std::exception &e) {
        // A damaged cache only costs the cached base hashes: the next upload is a full one.
        TLogger::GetInstance()->Error(QStringLiteral("TAxureCacheConfig.LoadConfig ") +
                                      ExceptionMessage(e));
        return false;
    }
}

void TAxureCacheConfig::LoadConfig()
{
    KeepPrivate(FFileName); // written readable for others by an earlier version
    // With the memory list and FFileState emptied, MergeFrom adds each entry of the file as it
    // stands.
    FPrototypeList.Clear();
    FFileState.clear();
    TObjectList<TAxurePrototype> loaded;
    if (ReadFile(loaded))
        MergeFrom(loaded);
}

// A three-way merge. FFileState holds the hashes as this object last read or wrote them. For each
// identifier in the file, an entry unknown in memory is added. One whose memory hash still equals
// the last seen hash takes the file's hash, because it was seen "A", is "A" here and reads "B" on
// disk, so it becomes "B". One changed here keeps its memory value. Entries found only in memory
// stay.
void TAxureCacheConfig::MergeFrom(const TObjectList<TAxurePrototype> &AFile)
{
    QHash<QString, QString> fileState;
    for (const TAxurePrototype *item : AFile) {
        if (fileState.contains(item->PrototypeID()))
            continue; // the first entry of an identifier counts, as in GetPrototypeByID
        fileState.insert(item->PrototypeID(), item->BaseHash());
        TAxurePrototype *mine = GetPrototypeByID(item->PrototypeID());
        if (!mine) {
            FPrototypeList.Add(
                std::make_unique<TAxurePrototype>(item->PrototypeID(), item->BaseHash()));
            continue;
        }
        // Unchanged here since the file was last seen: the file's value is the newer one.
        const auto seen = FFileState.constFind(item->PrototypeID());
        // An identifier never seen in the file before keeps the memory value.
        if (seen != FFileState.cend() && mine->BaseHash() == *seen)
            mine->SetBaseHash(item->BaseHash());
    }
    // The file's view becomes the new baseline for the next merge.
    FFileState = fileState;
}

void TAxureCacheConfig::Reload()
{
    TObjectList<TAxurePrototype> onDisk;
    if (ReadFile(onDisk))
        MergeFrom(onDisk);
}

void TAxureCacheConfig::SaveConfig()
{
    try {
        EnsureDirectory(QFileInfo(FFileName).absolutePath());
        // One writer at a time: another process's entries are read and kept.
        QLockFile lock(FFileName + QStringLiteral(".lock"));
        // A lock older than 30 seconds is treated as abandoned, and tryLock waits up to 5 seconds.
        lock.setStaleLockTime(30000);
        if (!lock.tryLock(5000))
            TLogger::GetInstance()->Error(QStringLiteral("TAxureCacheConfig.SaveConfig the lock ") +
                                          lock.fileName() + QStringLiteral(" is held; writing"));
        // Merges entries written by other processes, so the write below keeps them.
        Reload();
        // QSaveFile writes to a temporary file and replaces the cache only on commit, so a failed
        // write leaves the old file intact.
        QSaveFile file(FFileName);
        if (!file.open(QIODevice::WriteOnly))
            throw ECorvaneError(file.errorString());
        file.write(ToXml(FPrototypeList));
        if (!file.commit())
            throw ECorvaneError(file.errorString());
        KeepPrivate(QFileInfo(FFileName).absolutePath());
        KeepPrivate(FFileName);
        FFileState.clear();
        // Records what was written, first entry per identifier, as the baseline for MergeFrom.
        for (const TAxurePrototype *item : FPrototypeList)
            if (!FFileState.contains(item->PrototypeID()))
                FFileState.insert(item->PrototypeID(), item->BaseHash());
    } catch (const std::exception &e) {
        // Errors are logged, not raised, since the destructor calls this method.
        TLogger::GetInstance()->Error(QStringLiteral("TAxureCacheConfig.SaveConfig ") +
                                      ExceptionMessage(e));
    }
}

// ---- TAxureCacheManager --------------------------------------------------------------------

TAxureCacheManager::TAxureCacheManager(const QString &AConfigFile)
    : FTempProject(std::make_unique<TAxureProject>()),
      FConfig(std::make_unique<TAxureCacheConfig>(AConfigFile))
{
}

TAxureCacheManager::~TAxureCacheManager() = default;

void TAxureCacheManager::AddPrototypeHash(const QString &APrototypeID, const QString &ABaseHash)
{
    // An existing entry changes only in memory and is written at the next save. A new one goes
    // through AddPrototype and is saved at once.
    if (TAxurePrototype *existing = FConfig->GetPrototypeByID(APrototypeID))
        existing->SetBaseHash(ABaseHash);
    else
        FConfig->AddPrototype(std::make_unique<TAxurePrototype>(APrototypeID, ABaseHash));
}

TAxurePrototype *TAxureCacheManager::GetPrototypeByID(const QString &APrototypeID) const
{
    return FConfig->GetPrototypeByID(APrototypeID);
}

bool TAxureCacheManager::CheckPageList(const QString &AProjectID, const QString &ABaseHash,
                                       TAxurePageList &AAddList, TAxurePageList &ARemoveList,
                                       bool AMayDelete)
{
    // True only when the package exists, its base loads, the base hash matches, and the project
    // identifiers match in ComparePages.
    if (!QFileInfo::exists(GetUploadZipFile(AProjectID)))
        return false;
    FOldProject = LoadBaseManifest(AProjectID, AMayDelete);
    if (!FOldProject)
        return false;
    // The hash compare ignores case, so "ABC" and "abc" match. An empty confirmed hash always
    // forces a full package.
    if (ABaseHash.isEmpty() || FOldProject->BaseHash().compare(ABaseHash, Qt::CaseInsensitive)) {
        // The service holds the prototype against another full package (another temporary
        // folder published since): a patch made against this base would be wrong.
        TLogger::GetInstance()->Info(
            QStringLiteral("TAxureCacheManager.CheckPageList the base of %1 belongs to %2, not "
                           "to the confirmed %3: a full package goes up")
                .arg(AProjectID, FOldProject->BaseHash(), ABaseHash));
        return false;
    }
    // The remove list points at pages of FOldProject, and the add list at pages of FTempProject,
    // so both stay valid only until either is replaced.
    return ComparePages(FOldProject.get(), AAddList, ARemoveList);
}

std::unique_ptr<TAxureProject> TAxureCacheManager::LoadBaseManifest(const QString &APrototypeID,
                                                                    bool AMayDelete)
{
    const QString baseFile = GetBaseManifestFile(APrototypeID);
    const QString package = GetUploadZipFile(APrototypeID);
    // Where no digest is recorded, the base is the package's own or was kept from it: it
    // belongs to the package beside it, if to any.
    const auto withPackageHash = [&package](std::unique_ptr<TAxureProject> AProject) {
        if (AProject && AProject->BaseHash().isEmpty())
            AProject->SetBaseHash(FileDigest(package));
        return AProject;
    };
    if (!QFileInfo::exists(baseFile))
        return withPackageHash(LoadProjectFromZip(package, AMayDelete));
    try {
        QFile file(baseFile);
        if (!file.open(QIODevice::ReadOnly))
            throw ECorvaneError(file.errorString());
        const QByteArray xml = file.readAll();
        // An empty base file is the marker written when no base could be kept.
        if (xml.isEmpty())
            return nullptr; // no confirmed base
        auto project = std::make_unique<TAxureProject>();
        project->ReadXMLInfo(xml);
        return withPackageHash(std::move(project));
    } catch (const std::exception &e) {
        TLogger::GetInstance()->Error(QStringLiteral("TAxureCacheManager.LoadBaseManifest ") +
                                      baseFile + QStringLiteral(" ") + ExceptionMessage(e));
    }
    // A damaged base costs both files, so the next upload is a full one.
    if (AMayDelete) {
        DeleteFileIfExists(baseFile, true);
        DeleteFileIfExists(GetUploadZipFile(APrototypeID), true);
    }
    return nullptr;
}

void TAxureCacheManager::KeepBaseManifest(const QString &APrototypeID)
{
    const QString baseFile = GetBaseManifestFile(APrototypeID);
    // An existing base, even an empty one, is never overwritten here.
    if (QFileInfo::exists(baseFile))
        return;
    QByteArray base;
    const QString package = GetUploadZipFile(APrototypeID);
    if (QFileInfo::exists(package)) {
        try {
            if (const auto info =
                    TZipPackage::ReadEntryFromFile(package, QStringLiteral("info.xml"))) {
                TAxureProject kept;
                kept.ReadXMLInfo(*info);
                kept.SetBaseHash(FileDigest(package));
                // When the package is missing, has no info.xml or cannot be read, the empty marker
                // is written, so the next LoadBaseManifest returns null.
                base = info->isEmpty() ? QByteArray() : kept.SaveToBytes();
            }
        } catch (const std::exception &e) {
            // No readable base: the next upload is a full one.
            TLogger::GetInstance()->Error(QStringLiteral("TAxureCacheManager.KeepBaseManifest ") +
                                          package + QStringLiteral(" ") + ExceptionMessage(e));
        }
    }
    QSaveFile file(baseFile);
    // Write failures throw; an empty base is still written, as the marker.
    if (!file.open(QIODevice::WriteOnly) || file.write(base) != base.size() || !file.commit())
        throw ECorvaneError(QStringLiteral("Cannot write ") + baseFile + QStringLiteral(": ") +
                            file.errorString());
}

void TAxureCacheManager::ConfirmBaseManifest(const QString &APrototypeID,
                                             const QByteArray &AManifest, const QString &ABaseHash)
{
    const QString baseFile = GetBaseManifestFile(APrototypeID);
    QByteArray base;
    QString error;
    try {
        TAxureProject confirmed;
        // Any failure below, either parsing the manifest or writing the file, deletes the base and
        // the package and then throws.
        confirmed.ReadXMLInfo(AManifest);
        confirmed.SetBaseHash(ABaseHash);
        base = confirmed.SaveToBytes();
    } catch (const std::exception &e) {
        error = ExceptionMessage(e);
    }
    QSaveFile file(baseFile);
    if (error.isEmpty() && file.open(QIODevice::WriteOnly) && file.write(base) == base.size() &&
        file.commit())
        return;
    if (error.isEmpty())
        error = file.errorString();
    // An older base left in place could hide a change of this upload from the next patch.
    DeleteFileIfExists(baseFile, false);
    DeleteFileIfExists(GetUploadZipFile(APrototypeID), false);
    throw ECorvaneError(QStringLiteral("Cannot write ") + baseFile + QStringLiteral(": ") + error);
}

std::unique_ptr<TAxureProject> TAxureCacheManager::LoadProjectFromZip(const QString &AFileName,
                                                                      bool ADeleteUnreadable)
{
    std::optional<QByteArray> info;
    std::unique_ptr<TAxureProject> project;
    try {
        // Only the central directory and the manifest are read, not the whole package.
        info = TZipPackage::ReadEntryFromFile(AFileName, QStringLiteral("info.xml"));
        // A missing entry is an error, and the package may be deleted. An empty entry returns null
        // and keeps the package.
        if (!info)
            throw ECorvaneError(QStringLiteral("the package has no info.xml"));
        if (info->isEmpty())
            return nullptr;
        project = std::make_unique<TAxureProject>();
        project->ReadXMLInfo(*info);
        return project;
    } catch (const std::exception &e) {
        TLogger::GetInstance()->Error(QStringLiteral("TAxureCacheManager.LoadProjectFromZip ") +
                                      ExceptionMessage(e));
    }
    // Only unreadable packages are deleted, and only when the caller allows it.
    if (ADeleteUnreadable)
        DeleteFileIfExists(AFileName, true);
    return nullptr;
}

bool TAxureCacheManager::ComparePages(const TAxureProject *AOld, TAxurePageList &AAddList,
                                      TAxurePageList &ARemoveList) const
{
    // No base, or a base of another project, gives no page lists.
    if (!AOld || AOld->ProjectID() != FTempProject->ProjectID())
        return false;
    for (TAxurePage *page : FTempProject->PageList()) {
        const TAxurePage *old = AOld->GetPageByURL(page->FileURL());
        // A page is added when its URL is new or its md5 differs, compared exactly. For old {a:1,
        // b:2} and new {a:1, b:3, c:4}, b and c are added and nothing is removed.
        if (!old || old->DataMD5() != page->DataMD5())
            AAddList.append(page);
    }
    // Both lists are appended to, not cleared first.
    for (TAxurePage *old : AOld->PageList())
        if (!FTempProject->GetPageByURL(old->FileURL()))
            ARemoveList.append(old);
    return true;
}

// ---- The process-wide instance -------------------------------------------------------------

namespace
{
// The mutex guards only the creation and release of the instance, not the use of the returned
// pointer.
std::mutex GCacheManagerLock;
std::unique_ptr<TAxureCacheManager> GCacheManager;
} // namespace

TAxureCacheManager *GetAxureCacheManager()
{
    std::lock_guard<std::mutex> lock(GCacheManagerLock);
    // Created on first use with the constructor's default argument.
    if (!GCacheManager)
        GCacheManager = std::make_unique<TAxureCacheManager>();
    return GCacheManager.get();
}

void FreeAxureCacheManager()
{
    std::unique_ptr<TAxureCacheManager> manager;
    {
        std::lock_guard<std::mutex> lock(GCacheManagerLock);
        // The manager is moved out under the lock, so its destructor, which saves the cache file,
        // runs after the mutex is released. Pointers handed out before this become invalid, and a
        // later GetAxureCacheManager call creates a new manager.
        manager = std::move(GCacheManager);
    }
}
