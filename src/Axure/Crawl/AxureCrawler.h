#pragma once

#include "Corvane/CancelToken.h"

#include <QByteArray>
#include <QString>
#include <QStringList>

#include <QList>

#include <functional>

class TAxureCacheManager;
class TAxurePage;
using TAxurePageList = QList<TAxurePage *>;
class TAxureResolver;
class TPreviewFetcher;
class TZipPackage;

// Crawls the design tool's preview site, builds the upload packages and computes the
// fingerprint of the preview. Runs on the publishing worker thread; every download of one
// build or check goes through one TPreviewFetcher (connections kept alive).
//
// The crawler uses, without owning them, the worker's link extractor (whose RootAddress is
// the preview root, e.g. "http://127.0.0.1:32767") and the cache manager (its TempProject
// is the manifest of the current capture). Progress and the new base hash are reported
// through the callbacks, on the calling thread.
//
// Packages: GetUploadZipFile(PrototypeID) for the full package ("info.xml" included),
// GetPatchZipFile(PrototypeID) for a patch. Entries are the site-relative paths of the
// resources; every entry is compressed with Deflate and named in UTF-8.
class TAxureCrawler
{
public:
    // (stage, percent, message); stage is "stage_checking" or "stage_resource".
    using TProgressEvent =
        std::function<void(const QString &AStage, int APercent, const QString &AMessage)>;
    // The MD5 digest of a new full package, before it is written.
    using TBaseHashEvent = std::function<void(const QString &ABaseHash)>;

    TAxureCrawler(TAxureResolver *AAxure, TAxureCacheManager *ACache);
    ~TAxureCrawler();
    TAxureCrawler(const TAxureCrawler &) = delete;
    TAxureCrawler &operator=(const TAxureCrawler &) = delete;

    static QString StageChecking() { return QStringLiteral("stage_checking"); }
    static QString StageResource() { return QStringLiteral("stage_resource"); }

    // The service's identifier of the prototype: names the package files.
    QString PrototypeID() const { return FPrototypeID; }
    void SetPrototypeID(const QString &APrototypeID) { FPrototypeID = APrototypeID; }
    // The base hash the service confirmed last for the prototype (the prototype cache's): a
    // patch is only made against a base manifest of the full package with that digest.
    QString BaseHash() const { return FBaseHash; }
    void SetBaseHash(const QString &ABaseHash) { FBaseHash = ABaseHash; }
    void SetOnProgressEvent(TProgressEvent AEvent) { FOnProgressEvent = std::move(AEvent); }
    void SetOnBaseHashEvent(TBaseHashEvent AEvent) { FOnBaseHashEvent = std::move(AEvent); }
    // Milliseconds without a single byte after which a request fails (then it is tried once
    // more). A minute by default: the preview builds a large page on demand before it
    // answers. While a download waits longer than a few seconds, progress reports say so
    // every second (a third line "等待预览 N s: entry" below the counter).
    static constexpr int DefaultFetchTimeoutMSec = 60000;
    void SetFetchTimeoutMSec(int AMSec) { FFetchTimeoutMSec = AMSec; }
    int FetchTimeoutMSec() const { return FFetchTimeoutMSec; }
    // Connections that download ahead of the crawl and the fingerprint (default 3); 1: one
    // download after the other. Entries, links, progress and failures come in queue order
    // either way.
    void SetDownloadConnections(int ACount) { FDownloadConnections = qMax(1, ACount); }
    // Once cancelled, every download under way is aborted and the build or check ends with
    // ECancelledError; nothing is written then (a package is only ever moved into place
    // whole). Set before the build or check begins.
    void SetCancelToken(const TCancelToken &AToken) { FCancel = AToken; }

    // The preview root (the extractor's RootAddress).
    QString Root() const;

    // ---- Downloads and links --------------------------------------------------------------

    // Downloads a resource of the preview (see TPreviewFetcher::Fetch); raises on failure.
    QByteArray FetchURL(const QString &AURL);
    // The same for a resource without which the preview cannot be read (the start page and
    // the project index, IsRequiredURL): an error status raises as well.
    QByteArray FetchRequired(const QString &AURL);
    bool IsRequiredURL(const QString &AURL) const;
    // True when the lower-cased extension of the last path segment is .jpg .jpeg .png .gif
    // .svg .bmp or .ico. Images are stored but never scanned for links.
    static bool IsImageURL(const QString &AURL);
    // The links the extractor finds in a resource, each trimmed of characters <= 32.
    QStringList ExtractLinks(const QString &AURL, const QString &AContent) const;
    // The package entry name of a resource: its URL without ROOT + "/". Empty when the
    // name would not stay inside the package (a ".." segment) or is empty.
    QString EntryName(const QString &AURL) const;

    // ---- Packages -------------------------------------------------------------------------

    // Crawls the whole site from the start pages and writes the full package with the
    // current capture's manifest as "info.xml"; then clears the manifest. Returns the
    // package's path. A resource the preview answers with a client error status (4xx) is
    // stored with its error page, as the preview serves it, except the start page and the
    // project index (IsRequiredURL), which raise EPreviewFetchError; one that cannot be fetched
    // (connection refused, reset or silent, a server error after the second request) ends
    // the build with EPreviewFetchError naming it, and no file is changed: a part of the
    // site is never published as the whole. Before the new package replaces the old one, the
    // base of the next patch is kept beside it (TAxureCacheManager::KeepBaseManifest).
    QString BuildFullPackage();
    // Builds a patch with the changed pages of the current capture, "data/document.js" and
    // "data/styles.css"; ADeletePages is {"listHelper":[names]} of the removed pages (or
    // empty). Without a comparable base (ComparePatchBase) it builds the full package
    // instead and sets AIsPartial to false. A download failure raises.
    void BuildPatchPackage(QString &AFileName, bool &AIsPartial, QString &ADeletePages);
    // The pages of the current capture that a patch carries (new or changed) and the pages
    // it deletes, against the base of the last confirmed upload. False when a full package
    // must go up instead (no full package, no base, another prototype's, or one of another
    // full package than BaseHash names). AMayDelete false
    // (a dry run): an unreadable base is left as it is.
    bool ComparePatchBase(TAxurePageList &AAddList, TAxurePageList &ARemoveList,
                          bool AMayDelete = true);
    // The manifest of the package built last: the full package's "info.xml", or for a patch
    // the capture it was made from. It becomes the base once the service confirms the upload
    // (TAxureCacheManager::ConfirmBaseManifest).
    QByteArray Manifest() const { return FManifest; }
    // Crawls the page APageName (its HTML and the links that mention its name) into AZip.
    void CrawlPage(TZipPackage &AZip, const QString &APageName, int &ADone, int &ATotal);

    // URLs that failed during the last BuildFullPackage (each also logged).
    QStringList FailedURLs() const { return FFailedURLs; }

    // ---- Fingerprint ----------------------------------------------------------------------

    // Downloads the start page, the project index and every page with its data file, fills
    // the current capture's page list (replacing its pages) and returns the page client hash.
    // Raises EPreviewFetchError when the preview cannot be read: the start page or the
    // project index answered with an error status, or an index that lists no page.
    QString ComputePageClientHash();
    // Appends the quoted values of the project index that contain ".html".
    static void CollectPageNames(const QString &AContent, QStringList &AList);
    // Hashes the pages (names as found in the index), appends one page per name to the
    // current capture and returns the combined digest.
    QString ComputePageHashes(const QStringList &AList);
    // The data file's text without its generation time stamp ("new Date(...)").
    static QString RemoveTimeStamp(const QString &AData);

    // The five start URLs of a full crawl.
    static QStringList CrawlSeeds(const QString &ARoot);

private:
    class TFetchScope;
    class TLookAhead;

    bool IsUnderRoot(const QString &AURL) const;
    void StoreResource(TZipPackage &AZip, const QString &AURL, const QByteArray &ABody);
    void ReportProgress(const QString &AStage, int APercent, const QString &AMessage);
    // Progress while the download of AURL has waited ASeconds: AMessage and a waiting line.
    void ReportWaiting(const QString &AStage, int APercent, const QString &AMessage,
                       const QString &AURL, int ASeconds);
    static QString WriteBeside(TZipPackage &AZip, const QString &AFileName);
    static void MovePackage(const QString &ABuilt, const QString &AFileName);

    TAxureResolver *FAxure;
    TAxureCacheManager *FCache;
    QString FPrototypeID;
    QString FBaseHash;
    TProgressEvent FOnProgressEvent;
    TBaseHashEvent FOnBaseHashEvent;
    TPreviewFetcher *FFetcher = nullptr; // the fetcher of the running build or check
    int FFetchTimeoutMSec = DefaultFetchTimeoutMSec;
    QByteArray FManifest;
    int FDownloadConnections = 3;
    QStringList FFailedURLs;
    TCancelToken FCancel;
};
