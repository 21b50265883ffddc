#include "Axure/Crawl/AxureCrawler.h"

#include "Axure/Crawl/AxureResolver.h"
#include "Axure/Crawl/PreviewFetcher.h"
#include "Axure/Package/AxureCacheManager.h"
#include "Axure/Package/ZipPackage.h"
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
#include <QThread>

#include <nlohmann/json.hpp>

#include <chrono>
#include <condition_variable>
#include <deque>
#include <exception>
#include <filesystem>
#include <memory>
#include <mutex>
#include <vector>

namespace
{

// Progress text of the crawl: "正在获取资源" ("fetching resources").
const QString kFetchingResources = QStringLiteral(u"正在获取资源");
// Third progress line while a download is late: "等待预览" ("waiting for the preview").
const QString kWaitingForPreview = QStringLiteral(u"等待预览 %1 s: %2");

bool IsQuote(QChar c)
{
    return c == QLatin1Char('"') || c == QLatin1Char('\'');
}

// Removes characters of code 32 or below from both ends.
QString TrimControl(const QString &AText)
{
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
        if (!FCrawler->FFetcher) {
            FOwn = std::make_unique<TPreviewFetcher>();
            FOwn->SetTimeoutMSec(FCrawler->FFetchTimeoutMSec);
            FOwn->SetCancelToken(FCrawler->FCancel);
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

// Downloads the URLs of a crawl queue ahead of their turn, on a few threads of its own (each
// with its own fetcher and kept-alive connection), at most a window of URLs beyond the one
// the crawl waits for. The crawl takes the answers strictly in queue order, so everything it
// does with them (entries, links, progress, failures) happens as in a sequential crawl.
class TAxureCrawler::TLookAhead
{
public:
    TLookAhead(int ATimeoutMSec, int AConnections, const TCancelToken &ACancel)
        : FTimeoutMSec(ATimeoutMSec), FWindow(AConnections > 1 ? kWindow : 1), FCancel(ACancel)
    {
        for (int i = 0; i < AConnections; ++i) {
            QThread *thread = QThread::create([this] { Run(); });
            thread->start();
            FThreads.push_back(thread);
        }
    }

    ~TLookAhead()
    {
        {
            std::lock_guard<std::mutex> lock(FMutex);
            FStop = true;
        }
        FWake.notify_all();
        // A download under way ends with its answer, its time-out or the cancel token.
        for (QThread *thread : FThreads) {
            thread->wait();
            delete thread;
        }
        // Each thread releases the mutex after its last use of this object; taking it once
        // more orders all of that before the object is destroyed (a thread sanitizer does not see
        // QThread::wait).
        std::lock_guard<std::mutex> lock(FMutex);
    }

    TLookAhead(const TLookAhead &) = delete;
    TLookAhead &operator=(const TLookAhead &) = delete;

    // AAcceptErrorStatus: see TPreviewFetcher::Fetch.
    void Append(const QString &AURL, bool AAcceptErrorStatus = true)
    {
        {
            std::lock_guard<std::mutex> lock(FMutex);
            FSlots.push_back({AURL, AAcceptErrorStatus, false, QByteArray(), nullptr});
        }
        FWake.notify_one();
    }

    // Called while TakeNext waits for a download: the URL and the seconds waited so far.
    using TWaiting = std::function<void(const QString &AURL, int ASeconds)>;

    // The body of the next URL in queue order, or its download error raised again. While
    // the answer is late, AWaiting is called about once a second (without the lock held).
    // Raises ECancelledError once the cancel token is cancelled.
    QByteArray TakeNext(const TWaiting &AWaiting = {})
    {
        std::unique_lock<std::mutex> lock(FMutex);
        AssertTrue(!FSlots.empty(), QStringLiteral("TLookAhead: nothing queued"));
        FWake.notify_all(); // the window moves on
        const auto start = std::chrono::steady_clock::now();
        int reported = 0;
        while (!FDone.wait_for(lock, std::chrono::milliseconds(TCancelToken::PollMSec),
                               [this] { return FSlots.front().Done; })) {
            if (FCancel.IsCancelled())
                throw ECancelledError();
            const int seconds = int(std::chrono::duration_cast<std::chrono::seconds>(
                                        std::chrono::steady_clock::now() - start)
                                        .count());
            if (!AWaiting || seconds < kQuietSeconds || seconds == reported)
                continue;
            reported = seconds;
            const QString url = FSlots.front().URL;
            lock.unlock();
            AWaiting(url, seconds);
            lock.lock();
        }
        TSlot slot = std::move(FSlots.front());
        FSlots.pop_front();
        ++FBase;
        lock.unlock();
        FWake.notify_all();
        if (slot.Error)
            std::rethrow_exception(slot.Error);
        return slot.Body;
    }

private:
    // URLs downloaded at most ahead of the one the crawl waits for (bodies held meanwhile).
    static constexpr qsizetype kWindow = 16;
    // A download that takes longer than this is reported as waiting.
    static constexpr int kQuietSeconds = 3;

    struct TSlot {
        QString URL;
        bool AcceptErrorStatus;
        bool Done;
        QByteArray Body;
        std::exception_ptr Error;
    };

    void Run()
    {
        TPreviewFetcher fetcher;
        fetcher.SetTimeoutMSec(FTimeoutMSec);
        fetcher.SetCancelToken(FCancel);
        std::unique_lock<std::mutex> lock(FMutex);
        for (;;) {
            FWake.wait(lock, [this] {
                return FStop ||
                       (FStarted < FBase + qsizetype(FSlots.size()) && FStarted < FBase + FWindow);
            });
            if (FStop)
                return;
            const qsizetype index = FStarted++;
            const QString url = FSlots[size_t(index - FBase)].URL;
            const bool acceptErrorStatus = FSlots[size_t(index - FBase)].AcceptErrorStatus;
            lock.unlock();
            QByteArray body;
            std::exception_ptr error;
            try {
                body = fetcher.Fetch(url, acceptErrorStatus);
            } catch (...) {
                error = std::current_exception();
            }
            lock.lock();
            // The crawl waits for this slot before it moves past it.
            TSlot &slot = FSlots[size_t(index - FBase)];
            slot.Body = std::move(body);
            slot.Error = error;
            slot.Done = true;
            FDone.notify_all();
        }
    }

    const int FTimeoutMSec;
    const qsizetype FWindow;
    const TCancelToken FCancel;
    std::mutex FMutex;
    std::condition_variable FWake; // a URL to start, or stop
    std::condition_variable FDone; // a download ended
    std::deque<TSlot> FSlots;      // from the next one the crawl takes
    qsizetype FBase = 0;           // queue index of FSlots.front()
    qsizetype FStarted = 0;        // queue index of the next URL to start
    bool FStop = false;
    std::vector<QThread *> FThreads;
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
    TFetchScope scope(this);
    return FFetcher->Fetch(AURL);
}

QByteArray TAxureCrawler::FetchRequired(const QString &AURL)
{
    TFetchScope scope(this);
    return FFetcher->Fetch(AURL, false);
}

bool TAxureCrawler::IsRequiredURL(const QString &AURL) const
{
    return AURL == Root() + QStringLiteral("/start.html") ||
           AURL == Root() + QStringLiteral("/data/document.js");
}

bool TAxureCrawler::IsImageURL(const QString &AURL)
{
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
    QStringList links = FAxure->ResolveUrls(AURL, AContent);
    for (QString &link : links)
        link = TrimControl(link);
    return links;
}

bool TAxureCrawler::IsUnderRoot(const QString &AURL) const
{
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

void TAxureCrawler::ReportWaiting(const QString &AStage, int APercent, const QString &AMessage,
                                  const QString &AURL, int ASeconds)
{
    const QString name = EntryName(AURL);
    ReportProgress(AStage, APercent,
                   AMessage + QStringLiteral("\r\n") +
                       kWaitingForPreview.arg(ASeconds).arg(name.isEmpty() ? AURL : name));
}

// Moves the finished package from ABuilt to AFileName, replacing a previous package there
// in one step: until then the previous package, the base of the next patch, stays as it was.
void TAxureCrawler::MovePackage(const QString &ABuilt, const QString &AFileName)
{
    std::error_code error;
#ifdef Q_OS_WIN
    std::filesystem::rename(ABuilt.toStdWString(), AFileName.toStdWString(), error);
#else
    std::filesystem::rename(QFile::encodeName(ABuilt).toStdString(),
                            QFile::encodeName(AFileName).toStdString(), error);
#endif
    if (error) {
        QFile::remove(ABuilt);
        throw ECorvaneError(QStringLiteral("Cannot write ") + AFileName + QStringLiteral(": ") +
                            QString::fromLocal8Bit(error.message().c_str()));
    }
}

// Writes AZip beside AFileName first (the finished file is then moved into place).
QString TAxureCrawler::WriteBeside(TZipPackage &AZip, const QString &AFileName)
{
    const QString built = AFileName + QStringLiteral(".part");
    try {
        AZip.FinishToFile(built);
    } catch (const std::exception &e) {
        QFile::remove(built);
        throw ECorvaneError(QStringLiteral("Cannot write ") + AFileName + QStringLiteral(": ") +
                            ExceptionMessage(e));
    }
    return built;
}

// ---- Packages ------------------------------------------------------------------------------

QString TAxureCrawler::BuildFullPackage()
{
    FFailedURLs.clear();
    const QString path = GetUploadZipFile(FPrototypeID);

    // The queue keeps every URL ever queued; the ones before `next` are done. Downloads run
    // ahead of the crawl; everything else happens in queue order.
    QStringList queue = CrawlSeeds(Root());
    QSet<QString> known(queue.cbegin(), queue.cend());
    int total = int(queue.size());
    qsizetype next = 0;

    TZipPackage zip(QFileInfo(path).absolutePath());
    {
        TLookAhead ahead(FFetchTimeoutMSec, FDownloadConnections, FCancel);
        for (const QString &url : queue)
            ahead.Append(url, !IsRequiredURL(url));
        while (next < queue.size()) {
            const QString url = queue[next++];
            const int done = int(next);
            QByteArray body;
            try {
                body = ahead.TakeNext([&](const QString &AURL, int ASeconds) {
                    ReportWaiting(StageResource(), int(qint64(done - 1) * 100 / total),
                                  kFetchingResources + QStringLiteral("\r\n") +
                                      QString::number(done - 1) + QLatin1Char('/') +
                                      QString::number(total),
                                  AURL, ASeconds);
                });
            } catch (const EPreviewFetchError &) {
                // Leaving the resource out would publish a part of the site as the whole.
                throw;
            } catch (const ECancelledError &) {
                throw;
            } catch (const std::exception &e) {
                // A link that is no address the preview can be asked for.
                FFailedURLs.append(url);
                TLogger::GetInstance()->Error(url + QStringLiteral("  ") + ExceptionMessage(e));
                continue;
            }
            // A package that cannot be written ends the build.
            StoreResource(zip, url, body);
            try {
                if (!IsImageURL(url)) {
                    for (const QString &link : ExtractLinks(url, BodyText(body))) {
                        // Only resources of the preview: never another host.
                        if (!IsUnderRoot(link) || known.contains(link))
                            continue;
                        known.insert(link);
                        queue.append(link);
                        ahead.Append(link, !IsRequiredURL(link));
                        ++total;
                    }
                }
            } catch (const std::exception &e) {
                FFailedURLs.append(url);
                TLogger::GetInstance()->Error(url + QStringLiteral("  ") + ExceptionMessage(e));
                continue;
            }
            ReportProgress(StageResource(), int(qint64(done) * 100 / total),
                           kFetchingResources + QStringLiteral("\r\n") + QString::number(done) +
                               QLatin1Char('/') + QString::number(total));
        }
    }

    FManifest = FCache->TempProject()->SaveToBytes();
    zip.AddEntry(QStringLiteral("info.xml"), FManifest);
    const QString built = WriteBeside(zip, path);
    FCache->TempProject()->Clear();

    QString digest;
    {
        QFile file(built);
        if (!file.open(QIODevice::ReadOnly)) {
            QFile::remove(built);
            throw ECorvaneError(QStringLiteral("Cannot read ") + built + QStringLiteral(": ") +
                                file.errorString());
        }
        digest = StreamMD5(&file);
    }
    try {
        if (FOnBaseHashEvent)
            FOnBaseHashEvent(digest);
        TAxureCacheManager::KeepBaseManifest(FPrototypeID);
    } catch (...) {
        QFile::remove(built);
        throw;
    }
    MovePackage(built, path);
    return path;
}

bool TAxureCrawler::ComparePatchBase(TAxurePageList &AAddList, TAxurePageList &ARemoveList,
                                     bool AMayDelete)
{
    return FCache->CheckPageList(FPrototypeID, FBaseHash, AAddList, ARemoveList, AMayDelete);
}

void TAxureCrawler::BuildPatchPackage(QString &AFileName, bool &AIsPartial, QString &ADeletePages)
{
    AIsPartial = true;
    ADeletePages.clear();
    TAxurePageList addList;
    TAxurePageList removeList;
    if (!ComparePatchBase(addList, removeList)) {
        AFileName = BuildFullPackage();
        AIsPartial = false;
        return;
    }

    TFetchScope scope(this);
    const QString path = GetPatchZipFile(FPrototypeID);
    TZipPackage zip(QFileInfo(path).absolutePath());
    int done = 0;
    int total = 0;
    for (const TAxurePage *page : addList)
        CrawlPage(zip, page->Name(), done, total);

    nlohmann::ordered_json names = nlohmann::ordered_json::array();
    for (const TAxurePage *page : removeList)
        names.push_back(page->Name().toStdString());
    if (!names.empty()) {
        nlohmann::ordered_json list;
        list["listHelper"] = names;
        ADeletePages = QString::fromStdString(list.dump());
    }

    for (const QString &shared :
         {QStringLiteral("data/document.js"), QStringLiteral("data/styles.css")}) {
        ++total;
        const QString url = Root() + QLatin1Char('/') + shared;
        const QByteArray body = IsRequiredURL(url) ? FetchRequired(url) : FetchURL(url);
        ++done;
        zip.AddEntry(shared, body);
        ReportProgress(StageResource(), int(qint64(done) * 100 / total),
                       kFetchingResources + QString::number(done) + QLatin1Char('/') +
                           QString::number(total));
    }

    MovePackage(WriteBeside(zip, path), path);
    FManifest = FCache->TempProject()->SaveToBytes();
    AFileName = path;
}

void TAxureCrawler::CrawlPage(TZipPackage &AZip, const QString &APageName, int &ADone, int &ATotal)
{
    QStringList queue = {Root() + QLatin1Char('/') + APageName + QStringLiteral(".html")};
    QSet<QString> known(queue.cbegin(), queue.cend()); // queued or visited
    ++ATotal;
    qsizetype next = 0;
    TLookAhead ahead(FFetchTimeoutMSec, FDownloadConnections, FCancel);
    ahead.Append(queue.first());
    while (next < queue.size()) {
        const QString url = queue[next++];
        ++ADone;
        const QByteArray body = ahead.TakeNext([&](const QString &AURL, int ASeconds) {
            ReportWaiting(StageResource(), int(qint64(ADone - 1) * 100 / ATotal),
                          kFetchingResources + QStringLiteral("\r\n") + QString::number(ADone - 1) +
                              QLatin1Char('/') + QString::number(ATotal),
                          AURL, ASeconds);
        });
        StoreResource(AZip, url, body);
        if (!IsImageURL(url)) {
            for (const QString &link : ExtractLinks(url, BodyText(body))) {
                if (!link.contains(APageName) || !IsUnderRoot(link) || known.contains(link))
                    continue;
                known.insert(link);
                queue.append(link);
                ahead.Append(link);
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
    // Fails early when the preview is gone, or is no preview (an error page instead of the
    // start page or the project index, an index without a page): publishing that would
    // replace the prototype with error pages.
    FetchRequired(Root() + QStringLiteral("/start.html"));
    const QString indexURL = Root() + QStringLiteral("/data/document.js");
    const QString index = BodyText(FetchRequired(indexURL));
    QStringList names;
    CollectPageNames(index, names);
    if (names.isEmpty())
        throw EPreviewFetchError::Unreadable(indexURL, QStringLiteral("it lists no page"));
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
    const qsizetype last = AContent.size() - 2;
    for (qsizetype i = 0; i < last; ++i) {
        const QChar c = AContent[i];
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
    TAxureProject *project = FCache->TempProject();
    QString acc;
    const qsizetype count = AList.size();
    // Every download is known up front: they run ahead, the hashing follows in order.
    QStringList names;
    TLookAhead ahead(FFetchTimeoutMSec, FDownloadConnections, FCancel);
    for (const QString &page : AList) {
        QString name = page;
        name.remove(QStringLiteral(".html"));
        names.append(name);
        ahead.Append(Root() + QLatin1Char('/') + page);
        ahead.Append(Root() + QStringLiteral("/files/") + name + QStringLiteral("/data.js"));
    }
    ahead.Append(Root() + QStringLiteral("/data/document.js"), false);
    qsizetype hashed = 0;
    const auto waiting = [&](const QString &AURL, int ASeconds) {
        ReportWaiting(StageChecking(), count > 0 ? int(qint64(hashed) * 100 / count) : 0,
                      hashed > 0 ? names[hashed - 1] : QString(), AURL, ASeconds);
    };
    for (qsizetype i = 0; i < count; ++i) {
        const QString h1 = StringMD5(BodyText(ahead.TakeNext(waiting)));
        acc += h1;
        const QString &name = names[i];
        const QString fileURL = QStringLiteral("/files/") + name + QStringLiteral("/data.js");
        const QString data = BodyText(ahead.TakeNext(waiting));
        const QString h2 = StringMD5(RemoveTimeStamp(data));
        project->AddPage(name, fileURL, h1 + h2);
        acc += h2;
        hashed = i + 1;
        ReportProgress(StageChecking(), int(qint64(i + 1) * 100 / count), name);
    }
    acc += StringMD5(BodyText(ahead.TakeNext(waiting)));
    return StringMD5(acc);
}
