/*
 * Downloads an Axure preview served under a root address and turns it into zip packages or into a
 * fingerprint. A full build walks links breadth-first from fixed seed URLs and keeps only URLs
 * under the root. A patch build fetches only the pages the cache manager reports as added, plus
 * two shared data files, and lists the removed pages as JSON. The fingerprint pass reads page
 * names from data/document.js, hashes each page and its data file, and records them in the cache's
 * temporary project, which the next full build writes into the package as info.xml. Each public
 * step opens a TFetchScope, so one fetcher serves all of its downloads.
 */
#include "Axure/UAxureCrawler.h"

#include "Axure/UAxure.h"
#include "Axure/UAxureHelper.h"
#include "Axure/UAxureZip.h"
#include "Axure/UPreviewFetcher.h"
#include "Corvane/AppPaths.h"
#include "Corvane/Error.h"
#include "Corvane/Logger.h"
#include "Corvane/SystemUtils.h"

#include <QFile>
#include <QFileInfo>
#include <QRegularExpression>
#include <QSaveFile>
#include <QSet>
#include <QStringDecoder>

#include <nlohmann/json.hpp>

#include <memory>

namespace
{

// Progress text of the crawl: "正在获取资源" ("fetching resources").
const QString kFetchingResources = QStringLiteral(u"正在获取资源");

bool IsQuote(QChar c)
{
    return c == QLatin1Char('"') || c == QLatin1Char('\'');
}

// Removes characters of code 32 or below from both ends.
QString TrimControl(const QString &AText)
{
    // Example: "\t a/b \n" gives "a/b". Text made only of spaces and control characters gives an
    // empty string, because begin reaches end.
    qsizetype begin = 0;
    qsizetype end = AText.size();
    while (begin < end && AText[begin].unicode() <= 32)
        ++begin;
    while (end > begin && AText[end - 1].unicode() <= 32)
        --end;
    return AText.mid(begin, end - begin);
}

// A downloaded body as text: UTF-8, a leading byte-order mark kept as a character, so that
// the digest of the text of a valid UTF-8 body is the digest of its bytes.
QString BodyText(const QByteArray &ABody)
{
    // ConvertInitialBom turns a leading BOM into U+FEFF instead of dropping it. Bytes that are not
    // valid UTF-8 decode to replacement characters, so for such a body the text digest differs
    // from the byte digest.
    QStringDecoder decoder(QStringConverter::Utf8, QStringConverter::Flag::ConvertInitialBom);
    return decoder.decode(ABody);
}

} // namespace

// Gives the crawler one fetcher for the duration of a build or check (kept-alive
// connections); nested scopes share the outer one.
class TAxureCrawler::TFetchScope
{
public:
    explicit TFetchScope(TAxureCrawler *ACrawler) : FCrawler(ACrawler)
    {
        // Only the outermost scope owns a fetcher. When one is already set, this scope does
        // nothing and FOwn stays empty, so its destructor also leaves the crawler's pointer alone.
        if (!FCrawler->FFetcher) {
            FOwn = std::make_unique<TPreviewFetcher>();
            FOwn->SetTimeoutMSec(FCrawler->FFetchTimeoutMSec);
            FCrawler->FFetcher = FOwn.get();
        }
    }
    ~TFetchScope()
    {
        if (FOwn)
            FCrawler->FFetcher = nullptr;
    }
    TFetchScope(const TFetchScope &) = delete;
    TFetchScope &operator=(const TFetchScope &) = delete;

private:
    TAxureCrawler *FCrawler;
    std::unique_ptr<TPreviewFetcher> FOwn;
};

TAxureCrawler::TAxureCrawler(TAxureResolver *AAxure, TAxureCacheManager *ACache)
    : FAxure(AAxure), FCache(ACache)
{
    AssertTrue(FAxure != nullptr, QStringLiteral("TAxureCrawler needs a link extractor"));
    AssertTrue(FCache != nullptr, QStringLiteral("TAxureCrawler needs a cache manager"));
}

TAxureCrawler::~TAxureCrawler() = default;

QString TAxureCrawler::Root() const
{
    return FAxure->RootAddress();
}

QStringList TAxureCrawler::CrawlSeeds(const QString &ARoot)
{
    return {ARoot + QStringLiteral("/start.html"), ARoot + QStringLiteral("/index.html"),
            ARoot + QStringLiteral("/resources/images/resize.svg"),
            ARoot + QStringLiteral("/resources/images/close_x.svg"),
            ARoot + QStringLiteral("/resources/reload.html")};
}

// ---- Downloads and links -------------------------------------------------------------------

QByteArray TAxureCrawler::FetchURL(const QString &AURL)
{
    // Outside any scope this creates a fetcher for this one download; inside a scope it uses the
    // shared fetcher.
    TFetchScope scope(this);
    return FFetcher->Fetch(AURL);
}

bool TAxureCrawler::IsImageURL(const QString &AURL)
{
    // Only the last path segment is examined. "a.b/c" has no extension and is not an image;
    // "img/X.PNG" gives ".png" and is an image.
    const QString segment = AURL.mid(AURL.lastIndexOf(QLatin1Char('/')) + 1);
    const qsizetype dot = segment.lastIndexOf(QLatin1Char('.'));
    if (dot < 0)
        return false;
    const QString ext = segment.mid(dot).toLower();
    static const QStringList images = {
        QStringLiteral(".jpg"), QStringLiteral(".jpeg"), QStringLiteral(".png"),
        QStringLiteral(".gif"), QStringLiteral(".svg"),  QStringLiteral(".bmp"),
        QStringLiteral(".ico"),
    };
    return images.contains(ext);
}

QStringList TAxureCrawler::ExtractLinks(const QString &AURL, const QString &AContent) const
{
    // The resolver receives the page URL and its content. Spaces and control characters at either
    // end are trimmed so that the same link compares equal in the crawl's known set.
    QStringList links = FAxure->ResolveUrls(AURL, AContent);
    for (QString &link : links)
        link = TrimControl(link);
    return links;
}

bool TAxureCrawler::IsUnderRoot(const QString &AURL) const
{
    // The trailing slash keeps a sibling such as root + "2/x" from counting as under the root.
    return AURL.startsWith(Root() + QLatin1Char('/'));
}

QString TAxureCrawler::EntryName(const QString &AURL) const
{
    const QString prefix = Root() + QLatin1Char('/');
    QString name = AURL.startsWith(prefix) ? AURL.mid(prefix.size()) : AURL;
    // A link with a leading "/" gives a double slash after the root; the server serves the
    // same file, and a zip name must not be absolute.
    while (name.startsWith(QLatin1Char('/')) || name.startsWith(QLatin1Char('\\')))
        name.remove(0, 1);
    // Both slash kinds split segments, so "a\..\b" is caught as well as "a/../b". For example,
    // root + "//images/a.png" gives "images/a.png", while root + "/x/../y" gives an empty name.
    const QStringList segments = name.split(QRegularExpression(QStringLiteral("[/\\\\]")));
    if (name.isEmpty() || segments.contains(QStringLiteral("..")))
        return QString();
    return name;
}

void TAxureCrawler::StoreResource(TZipPackage &AZip, const QString &AURL, const QByteArray &ABody)
{
    const QString name = EntryName(AURL);
    if (name.isEmpty()) {
        TLogger::GetInstance()->Error(AURL +
                                      QStringLiteral("  not stored: the name leaves the package"));
        return;
    }
    AZip.AddEntry(name, ABody);
}

void TAxureCrawler::ReportProgress(const QString &AStage, int APercent, const QString &AMessage)
{
    if (FOnProgressEvent)
        FOnProgressEvent(AStage, APercent, AMessage);
}

// The package replaces the file at AFileName only once it is written whole: a failed write
// (a full disk) leaves the previous package, the base of the next patch, as it was.
void TAxureCrawler::WritePackage(const QString &AFileName, const QByteArray &ABytes)
{
    // QSaveFile writes to a temporary file and renames it over AFileName only on commit;
    // cancelWriting discards that temporary file.
    QSaveFile file(AFileName);
    if (!file.open(QIODevice::WriteOnly))
        throw ECorvaneError(QStringLiteral("Cannot write ") + AFileName + QStringLiteral(": ") +
                            file.errorString());
    const qint64 written = file.write(ABytes);
    if (written != ABytes.size() || !file.commit()) {
        // A short write on a full disk may leave no error text of its own.
        QString error = file.error() != QFileDevice::NoError ? file.errorString() : QString();
        if (written != ABytes.size())
            error = QStringLiteral("only %1 of %2 bytes could be written; is the disk full?")
                        .arg(qMax<qint64>(written, 0))
                        .arg(ABytes.size());
        file.cancelWriting();
        throw ECorvaneError(QStringLiteral("Cannot write ") + AFileName + QStringLiteral(": ") +
                            error);
    }
}

// ---- Packages ------------------------------------------------------------------------------

QString TAxureCrawler::BuildFullPackage()
{
    TFetchScope scope(this);
    // Lists only the failures of this build. Each URL that throws is recorded here and skipped,
    // and the package is still written without it.
    FFailedURLs.clear();

    // The queue keeps every URL ever queued; the ones before `next` are done.
    QStringList queue = CrawlSeeds(Root());
    // known holds every URL queued so far, so a link found on many pages is fetched only once.
    QSet<QString> known(queue.cbegin(), queue.cend());
    int total = int(queue.size());
    qsizetype next = 0;

    TZipPackage zip;
    while (next < queue.size()) {
        const QString url = queue[next++];
        const int done = int(next);
        try {
            const QByteArray body = FetchURL(url);
            StoreResource(zip, url, body);
            if (!IsImageURL(url)) {
                for (const QString &link : ExtractLinks(url, BodyText(body))) {
                    // Only resources of the preview: never another host.
                    if (!IsUnderRoot(link) || known.contains(link))
                        continue;
                    known.insert(link);
                    queue.append(link);
                    ++total;
                }
            }
            // total grows as links are found, so the percentage can drop. With 5 seeds, if the
            // first fetch queues 3 links, done 1 of total 8 gives 12%.
            ReportProgress(StageResource(), int(qint64(done) * 100 / total),
                           kFetchingResources + QStringLiteral("\r\n") + QString::number(done) +
                               QLatin1Char('/') + QString::number(total));
        } catch (const std::exception &e) {
            FFailedURLs.append(url);
            TLogger::GetInstance()->Error(url + QStringLiteral("  ") + ExceptionMessage(e));
        }
    }

    // info.xml carries the temporary project, holding the pages recorded by ComputePageHashes. The
    // project is cleared once it has been saved.
    zip.AddEntry(QStringLiteral("info.xml"), FCache->TempProject()->SaveToBytes());
    const QByteArray bytes = zip.Finish();
    FCache->TempProject()->Clear();

    const QString path = GetUploadZipFile(FPrototypeID);
    // The digest covers exactly the bytes to be written. It is reported before the write, so a
    // write that then throws has already reported it.
    const QString digest = BytesMD5(bytes);
    if (FOnBaseHashEvent)
        FOnBaseHashEvent(digest);
    WritePackage(path, bytes);
    return path;
}

void TAxureCrawler::BuildPatchPackage(QString &AFileName, bool &AIsPartial, QString &ADeletePages)
{
    // The package is partial unless the method falls back to a full build. That happens when there
    // is no earlier upload package to patch or when CheckPageList returns false; AIsPartial is
    // then false.
    AIsPartial = true;
    ADeletePages.clear();
    TAxurePageList addList;
    TAxurePageList removeList;
    if (!QFileInfo::exists(GetUploadZipFile(FPrototypeID)) ||
        !FCache->CheckPageList(FPrototypeID, addList, removeList)) {
        AFileName = BuildFullPackage();
        AIsPartial = false;
        return;
    }

    TFetchScope scope(this);
    TZipPackage zip;
    int done = 0;
    int total = 0;
    // done and total are passed by reference, so progress counts across all added pages and the
    // shared files.
    for (const TAxurePage *page : addList)
        CrawlPage(zip, page->Name(), done, total);

    // Example: removed pages "A" and "B" give {"listHelper":["A","B"]}. When no page was removed,
    // ADeletePages stays empty.
    nlohmann::ordered_json names = nlohmann::ordered_json::array();
    for (const TAxurePage *page : removeList)
        names.push_back(page->Name().toStdString());
    if (!names.empty()) {
        nlohmann::ordered_json list;
        list["listHelper"] = names;
        ADeletePages = QString::fromStdString(list.dump());
    }

    // These two files are fetched on every patch, whatever pages changed. Unlike in the full
    // crawl, a failed download here throws out of the build.
    for (const QString &shared :
         {QStringLiteral("data/document.js"), QStringLiteral("data/styles.css")}) {
        ++total;
        const QByteArray body = FetchURL(Root() + QLatin1Char('/') + shared);
        ++done;
        zip.AddEntry(shared, body);
        ReportProgress(StageResource(), int(qint64(done) * 100 / total),
                       kFetchingResources + QString::number(done) + QLatin1Char('/') +
                           QString::number(total));
    }

    const QByteArray bytes = zip.Finish();
    const QString path = GetPatchZipFile(FPrototypeID);
    WritePackage(path, bytes);
    AFileName = path;
}

void TAxureCrawler::CrawlPage(TZipPackage &AZip, const QString &APageName, int &ADone, int &ATotal)
{
    TFetchScope scope(this);
    // Starts from the page's HTML and follows only links that contain the page name. For page
    // "home", root + "/files/home/data.js" is taken, and links without "home" are not.
    QStringList queue = {Root() + QLatin1Char('/') + APageName + QStringLiteral(".html")};
    QSet<QString> known(queue.cbegin(), queue.cend()); // queued or visited
    ++ATotal;
    qsizetype next = 0;
    while (next < queue.size()) {
        const QString url = queue[next++];
        ++ADone;
        const QByteArray body = FetchURL(url);
        StoreResource(AZip, url, body);
        if (!IsImageURL(url)) {
            for (const QString &link : ExtractLinks(url, BodyText(body))) {
                if (!link.contains(APageName) || !IsUnderRoot(link) || known.contains(link))
                    continue;
                known.insert(link);
                queue.append(link);
                ++ATotal;
            }
        }
        ReportProgress(StageResource(), int(qint64(ADone) * 100 / ATotal),
                       kFetchingResources + QStringLiteral("\r\n") + QString::number(ADone) +
                           QLatin1Char('/') + QString::number(ATotal));
    }
}

// ---- Fingerprint ---------------------------------------------------------------------------

QString TAxureCrawler::ComputePageClientHash()
{
    TFetchScope scope(this);
    // Fails early when the preview is gone.
    FetchURL(Root() + QStringLiteral("/start.html"));
    const QString index = BodyText(FetchURL(Root() + QStringLiteral("/data/document.js")));
    QStringList names;
    // Page names are the quoted values in document.js that contain ".html".
    CollectPageNames(index, names);
    FCache->TempProject()->ClearPages();
    return ComputePageHashes(names);
}

void TAxureCrawler::CollectPageNames(const QString &AContent, QStringList &AList)
{
    // The quote scanner of the extractor's image method: a value is complete at its closing
    // quote and handled one position later; the last two characters are never current.
    QString value;
    bool inQuote = false;
    bool valueEnded = false;
    // With fewer than three characters, last is zero or negative and nothing is collected.
    const qsizetype last = AContent.size() - 2;
    for (qsizetype i = 0; i < last; ++i) {
        const QChar c = AContent[i];
        // The character right after a closing quote is consumed here and is not tested as a quote.
        // In "a.html", the comma that follows is the character skipped.
        if (valueEnded) {
            if (value.contains(QStringLiteral(".html")))
                AList.append(value);
            value.clear();
            inQuote = false;
            valueEnded = false;
        } else if (inQuote) {
            if (IsQuote(c))
                valueEnded = true;
            else
                value.append(c);
        } else if (IsQuote(c)) {
            inQuote = true;
        }
    }
}

QString TAxureCrawler::RemoveTimeStamp(const QString &AData)
{
    // Example: "x new Date(123) y" gives "x  y". With no ")" after it, everything from "new Date("
    // up to the next-to-last character is removed.
    const qsizetype start = AData.indexOf(QStringLiteral("new Date("));
    if (start < 0)
        return AData;
    // 1-based positions: S is the "n" of "new Date("; the scan starts at S - 1 and stops at
    // the first ")" or at position length - 1; S up to the stop is removed.
    const qsizetype len = AData.size();
    const qsizetype s = start + 1;
    qsizetype pos = s - 1;
    while (pos < len - 1 && !(pos >= 1 && AData[pos - 1] == QLatin1Char(')')))
        ++pos;
    if (pos < s)
        return AData;
    QString result = AData;
    result.remove(s - 1, pos - s + 1);
    return result;
}

QString TAxureCrawler::ComputePageHashes(const QStringList &AList)
{
    TFetchScope scope(this);
    TAxureProject *project = FCache->TempProject();
    QString acc;
    const qsizetype count = AList.size();
    for (qsizetype i = 0; i < count; ++i) {
        const QString &page = AList[i];
        // h1 is the digest of the page HTML. h2 is the digest of its data.js with the first "new
        // Date(...)" removed, so a change only in that timestamp leaves h2 unchanged.
        const QString h1 = StringMD5(BodyText(FetchURL(Root() + QLatin1Char('/') + page)));
        acc += h1;
        QString name = page;
        name.remove(QStringLiteral(".html"));
        const QString fileURL = QStringLiteral("/files/") + name + QStringLiteral("/data.js");
        const QString data = BodyText(FetchURL(Root() + fileURL));
        const QString h2 = StringMD5(RemoveTimeStamp(data));
        project->AddPage(name, fileURL, h1 + h2);
        acc += h2;
        // count is at least 1 inside the loop, so the percentage never divides by zero.
        ReportProgress(StageChecking(), int(qint64(i + 1) * 100 / count), name);
    }
    // The result is the digest of the per-page digests in list order, followed by the digest of
    // document.js. A change in any fetched file, or in page order, therefore changes it.
    acc += StringMD5(BodyText(FetchURL(Root() + QStringLiteral("/data/document.js"))));
    return StringMD5(acc);
}
