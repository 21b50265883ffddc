#include "Axure/Crawl/AxureCrawler.h"
#include "Axure/Crawl/CrawlTestUtils.h"
#include "Axure/Crawl/PreviewFetcher.h"
#include "Axure/Package/AxureCacheManager.h"
#include "Axure/Package/ZipPackage.h"
#include "Corvane/AppPaths.h"
#include "Corvane/Error.h"
#include "support/PreviewServer.h"
#include "support/TestFiles.h"

#include <nlohmann/json.hpp>

#include <QCryptographicHash>
#include <QDir>
#include <QFile>
#include <QTemporaryDir>
#include <QTest>

#include <algorithm>
#include <csignal>
#ifndef Q_OS_WIN
#include <sys/resource.h>
#endif

using namespace CrawlTest;

namespace
{

QStringList JsonStrings(const nlohmann::json &AArray)
{
    QStringList list;
    for (const auto &v : AArray)
        list.append(QString::fromStdString(v.get<std::string>()));
    return list;
}

QSet<QString> ToSet(const QStringList &AList)
{
    return QSet<QString>(AList.cbegin(), AList.cend());
}

// A generated site in a temporary folder, served by the preview stand-in.
struct TServedSite {
    QTemporaryDir Dir;
    QString Folder = Dir.filePath(QStringLiteral("site"));
    PreviewServer Preview;
    nlohmann::json Listing;

    bool Generate(int APages, int ASeed, const QStringList &AArgs = {})
    {
        QByteArray listing;
        QString error;
        if (!GenerateSite(Folder, APages, ASeed, AArgs, &listing, &error)) {
            qWarning().noquote() << error;
            return false;
        }
        Listing = nlohmann::json::parse(listing.toStdString());
        return true;
    }
    bool Serve(const QStringList &AArgs = {})
    {
        if (!Preview.start(Folder, AArgs)) {
            qWarning().noquote() << Preview.errorString();
            return false;
        }
        return true;
    }
    QStringList Pages() const { return JsonStrings(Listing["pages"]); }
};

} // namespace

class TestAxureCrawler : public QObject
{
    Q_OBJECT

private slots:
    void removeTimeStamp_data();
    void removeTimeStamp();
    void collectPageNames_data();
    void collectPageNames();
    void isImageURL_data();
    void isImageURL();
    void entryName_data();
    void entryName();

    void generatedSiteFullPackage();
    void fingerprint();
    void patchPackage();
    void patchFallsBackToFullPackage();
    void progressCountsQueuedLinks();
    void linksDifferingInCaseAreTwoEntries();
    void previewThatCannotBeRead_data();
    void previewThatCannotBeRead();
    void transportFailuresEndTheBuild_data();
    void transportFailuresEndTheBuild();
    void lateAnswerShowsWaiting();
    void serverGoneMidCrawl();
    void fullDiskKeepsThePreviousPackage();
    void downloadsAheadGiveTheSequentialPackage();
};

void TestAxureCrawler::removeTimeStamp_data()
{
    QTest::addColumn<QString>("data");
    QTest::addColumn<QString>("result");
    QTest::newRow("design tool's stamp") << "a,e=new Date(1748933473917.28),f=1"
                                         << "a,e=,f=1";
    QTest::newRow("first stamp only") << "new Date(1) x new Date(2) y"
                                      << " x new Date(2) y";
    QTest::newRow("no stamp") << "var a = 1; // Date(5)"
                              << "var a = 1; // Date(5)";
    QTest::newRow("')' right before: nothing removed") << "f()new Date(5)z"
                                                       << "f()new Date(5)z";
    QTest::newRow("no ')': up to the second-to-last") << "x=new Date(123;"
                                                      << "x=;";
    QTest::newRow("only ')' is the last character") << "x new Date(12)"
                                                    << "x )";
    QTest::newRow("')' second-to-last") << "x new Date(1)z"
                                        << "x z";
    QTest::newRow("at the very start") << "new Date(7)abc"
                                       << "abc";
}

void TestAxureCrawler::removeTimeStamp()
{
    QFETCH(QString, data);
    QFETCH(QString, result);
    QCOMPARE(TAxureCrawler::RemoveTimeStamp(data), result);
}

void TestAxureCrawler::collectPageNames_data()
{
    QTest::addColumn<QString>("content");
    QTest::addColumn<QStringList>("names");
    QTest::newRow("index values")
        << "var b=\"url\",c=\"page_1.html\",d='首页.html',e=\"x.js\",f=\"\";"
        << QStringList{"page_1.html", QStringLiteral(u"首页.html")};
    QTest::newRow("twice is twice") << "\"a.html\",\"a.html\");\n"
                                    << QStringList{"a.html", "a.html"};
    QTest::newRow("folder part kept, case-sensitive")
        << "'sub/p.html' 'Q.HTML' 'x.html?v=1'   " << QStringList{"sub/p.html", "x.html?v=1"};
    // The value is complete at its closing quote and taken one position later, and the last
    // two positions are never visited.
    QTest::newRow("three characters after the closing quote")
        << "\"a.html\"xyz" << QStringList{"a.html"};
    QTest::newRow("two characters after the closing quote") << "\"a.html\"xy" << QStringList{};
    // The position after a closing quote is not looked at: an adjoining value is lost, and
    // the quotes pair up the other way round from there on.
    QTest::newRow("adjoining values")
        << "\"a.html\"\"b.html\"  \"c.html\"   " << QStringList{"a.html"};
}

void TestAxureCrawler::collectPageNames()
{
    QFETCH(QString, content);
    QFETCH(QStringList, names);
    QStringList got{QStringLiteral("kept")};
    TAxureCrawler::CollectPageNames(content, got);
    QCOMPARE(got, QStringList{"kept"} + names);
}

void TestAxureCrawler::isImageURL_data()
{
    QTest::addColumn<QString>("url");
    QTest::addColumn<bool>("image");
    for (const char *ext : {"jpg", "JPEG", "png", "Gif", "svg", "bmp", "ico"})
        QTest::newRow(ext) << QStringLiteral("http://h:1/images/p/u1.%1").arg(ext) << true;
    QTest::newRow("html") << "http://h:1/a.html" << false;
    QTest::newRow("webp") << "http://h:1/a.webp" << false;
    QTest::newRow("query after the extension") << "http://h:1/a.png?v=2" << false;
    QTest::newRow("dot in a folder only") << "http://h:1/a.png/readme" << false;
    QTest::newRow("no extension") << "http://h:1/images" << false;
}

void TestAxureCrawler::isImageURL()
{
    QFETCH(QString, url);
    QFETCH(bool, image);
    QCOMPARE(TAxureCrawler::IsImageURL(url), image);
}

void TestAxureCrawler::entryName_data()
{
    QTest::addColumn<QString>("url");
    QTest::addColumn<QString>("name");
    const QString r = QStringLiteral("http://127.0.0.1:32767");
    QTest::newRow("root file") << r + "/start.html"
                               << "start.html";
    QTest::newRow("chinese path") << r + QStringLiteral(u"/images/首页/u1.png")
                                  << QStringLiteral(u"images/首页/u1.png");
    QTest::newRow("query and ./ kept") << r + "/files/./a.js?v=1"
                                       << "files/./a.js?v=1";
    QTest::newRow("double slash: not absolute") << r + "//x.js"
                                                << "x.js";
    QTest::newRow("parent segment refused") << r + "/a/../../etc/x.js"
                                            << "";
    QTest::newRow("trailing parent refused") << r + "/a/.."
                                             << "";
    QTest::newRow("root only") << r + "/"
                               << "";
}

void TestAxureCrawler::entryName()
{
    QFETCH(QString, url);
    QFETCH(QString, name);
    TAxureResolver resolver(QStringLiteral("http://127.0.0.1:32767"));
    TAxureCacheManager cache(QDir::tempPath() + QStringLiteral("/entryName-prototype.xml"));
    TAxureCrawler crawler(&resolver, &cache);
    QCOMPARE(crawler.EntryName(url), name);
}

// The full package of a generated site holds what the generator says the rules reach
// (plus the 404 answer of the one broken link) and none of the files nothing reaches;
// building it twice leaves one file whose digest went to the base-hash event.
void TestAxureCrawler::generatedSiteFullPackage()
{
    TServedSite site;
    QVERIFY(site.Generate(12, 3));
    QVERIFY(site.Serve());
    TCrawlRig rig(site.Preview.root(), QStringLiteral("gen-full"), ConfigFile(site.Dir));
    rig.Check();
    const QString path = rig.Crawler.BuildFullPackage();
    rig.Check();
    QCOMPARE(rig.Crawler.BuildFullPackage(), path);
    // The package, and beside it the base of the next patch (none confirmed yet: empty).
    QCOMPARE(QDir(GetTempDir()).entryList({QStringLiteral("gen-full*")}),
             (QStringList{"gen-full_upload.info.xml", "gen-full_upload.zip"}));
    QCOMPARE(ReadFile(GetBaseManifestFile(QStringLiteral("gen-full"))), QByteArray());
    QCOMPARE(rig.BaseHashes.size(), 2);
    const QByteArray zip = ReadFile(path);
    QCOMPARE(rig.BaseHashes.last(), Md5Hex(zip));

    QMap<QString, QByteArray> entries = TZipPackage::ReadAllEntries(zip);
    TAxureProject manifest;
    manifest.ReadXMLInfo(entries.take(QStringLiteral("info.xml")));
    QCOMPARE(manifest.PageList().Count(), 12);
    QCOMPARE(rig.Cache.TempProject()->PageList().Count(), 0); // cleared after the build

    const QStringList reachable = JsonStrings(site.Listing["reachable"]);
    const QStringList missing = JsonStrings(site.Listing["missing"]);
    const QStringList names = entries.keys();
    QCOMPARE(ToSet(names), ToSet(reachable + missing));
    for (const QString &rel : reachable)
        QVERIFY2(entries.value(rel) == ReadFile(site.Folder + QLatin1Char('/') + rel),
                 qPrintable(rel));
    for (const QString &rel : missing)
        QCOMPARE(entries.value(rel), NotFoundBody());
    // The generator's own account agrees with the reference crawl of the folder.
    QCOMPARE(ToSet(ReferenceCrawl(site.Folder, site.Preview.root()).keys()), ToSet(names));
    QCOMPARE(ToSet(reachable) + ToSet(JsonStrings(site.Listing["unreachable"])),
             FilesBelow(site.Folder));
}

// The page client hash ignores the data files' time stamps and follows every page's HTML,
// data and the index; the progress of the check names each page.
void TestAxureCrawler::fingerprint()
{
    TServedSite site;
    QVERIFY(site.Generate(6, 11, {QStringLiteral("--time"), QStringLiteral("1600000000000")}));
    QVERIFY(site.Serve());
    TCrawlRig rig(site.Preview.root(), QStringLiteral("gen-fp"), ConfigFile(site.Dir));
    const QString first = rig.Check();
    QCOMPARE(first.size(), 32);
    QVERIFY(first == first.toUpper());
    const TAxureProject *project = rig.Cache.TempProject();
    QStringList names;
    QStringList digests;
    for (const TAxurePage *p : project->PageList()) {
        names.append(p->Name());
        digests.append(p->DataMD5());
        QCOMPARE(p->FileURL(), QStringLiteral("/files/") + p->Name() + QStringLiteral("/data.js"));
    }
    QCOMPARE(names, site.Pages());
    // H1 is the digest of the page's bytes.
    QCOMPARE(digests.first().left(32),
             Md5Hex(ReadFile(site.Folder + QLatin1Char('/') + names.first() + ".html")));
    QStringList messages;
    QList<int> percents;
    for (const TProgress &p : rig.Progress) {
        QCOMPARE(p.Stage, QStringLiteral("stage_checking"));
        messages.append(p.Message);
        percents.append(p.Percent);
    }
    QCOMPARE(messages, names);
    QCOMPARE(percents, (QList<int>{16, 33, 50, 66, 83, 100}));

    // Regenerated with other time stamps only: same hash and page digests, no doubled pages.
    QVERIFY(site.Generate(6, 11, {QStringLiteral("--time"), QStringLiteral("1700000000000")}));
    QCOMPARE(rig.Check(), first);
    QCOMPARE(rig.Cache.TempProject()->PageList().Count(), 6);
    QCOMPARE(rig.Cache.TempProject()->PageList().Items(5)->DataMD5(), digests.last());

    // A data file without a time stamp is hashed whole.
    const QString dataJs =
        site.Folder + QStringLiteral("/files/") + names.first() + QStringLiteral("/data.js");
    QByteArray data = ReadFile(dataJs);
    data.replace("new Date(", "old(");
    QVERIFY(WriteFile(dataJs, data));
    QVERIFY(rig.Check() != first);
    QCOMPARE(rig.Cache.TempProject()->PageList().Items(0)->DataMD5().mid(32), Md5Hex(data));

    // An edited page changes the hash and only that page's digest.
    QVERIFY(site.Generate(6, 11, {QStringLiteral("--edit"), QStringLiteral("2")}));
    const QString edited = rig.Check();
    QVERIFY(edited != first);
    for (int i = 0; i < 6; ++i)
        QCOMPARE(rig.Cache.TempProject()->PageList().Items(i)->DataMD5() == digests[i], i != 2);

    // The index alone changes it too.
    const QString index = site.Folder + QStringLiteral("/data/document.js");
    QVERIFY(WriteFile(index, ReadFile(index) + "\n// x"));
    QVERIFY(rig.Check() != edited);
}

// A patch holds the changed pages' resources (their names in every path) and the two
// shared data files; removed pages are only listed; progress runs across all pages.
void TestAxureCrawler::patchPackage()
{
    TServedSite site;
    QVERIFY(site.Generate(8, 5));
    QVERIFY(site.Serve());
    const QStringList pages = site.Pages();
    TCrawlRig rig(site.Preview.root(), QStringLiteral("gen-patch"), ConfigFile(site.Dir));
    rig.Check();
    rig.BuildConfirmedFullPackage();

    // Pages 2 and 6 edited, page 4 removed.
    QVERIFY(site.Generate(8, 5,
                          {QStringLiteral("--edit"), QStringLiteral("2,6"),
                           QStringLiteral("--remove"), QStringLiteral("4")}));
    rig.Check();
    rig.Progress.clear();
    rig.BaseHashes.clear();
    QString file, deletePages;
    bool partial = false;
    rig.Crawler.BuildPatchPackage(file, partial, deletePages);
    QVERIFY(partial);
    QCOMPARE(file, GetPatchZipFile(QStringLiteral("gen-patch")));
    QVERIFY(rig.BaseHashes.isEmpty());
    QCOMPARE(deletePages, QString::fromStdString(
                              nlohmann::json{{"listHelper", {pages[4].toStdString()}}}.dump()));

    const QMap<QString, QByteArray> entries = TZipPackage::ReadAllEntries(ReadFile(file));
    QSet<QString> expected{QStringLiteral("data/document.js"), QStringLiteral("data/styles.css")};
    for (int i : {2, 6}) {
        const QString p = pages[i];
        expected << p + ".html"
                 << "files/" + p + "/styles.css"
                 << "files/" + p + "/data.js";
        // The page's own images (named by its HTML or data file); a borrowed image of
        // another page does not carry its name and stays out.
        for (const QString &rel : FilesBelow(site.Folder + "/images/" + p))
            expected << "images/" + p + "/" + rel;
    }
    QCOMPARE(ToSet(entries.keys()), expected);
    for (auto it = entries.cbegin(); it != entries.cend(); ++it)
        QVERIFY2(it.value() == ReadFile(site.Folder + QLatin1Char('/') + it.key()),
                 qPrintable(it.key()));
    QVERIFY(entries.value(pages[2] + ".html").contains("edited"));

    // Progress: counted across both pages, the two shared files last, ending at 100.
    QVERIFY(rig.Progress.size() == entries.size());
    QCOMPARE(rig.Progress.last().Percent, 100);
    QCOMPARE(rig.Progress.last().Message, QStringLiteral(u"正在获取资源%1/%1").arg(entries.size()));
    QVERIFY(rig.Progress.first().Message.startsWith(QStringLiteral(u"正在获取资源\r\n1/")));
    for (const TProgress &p : rig.Progress)
        QCOMPARE(p.Stage, QStringLiteral("stage_resource"));
}

void TestAxureCrawler::patchFallsBackToFullPackage()
{
    TServedSite site;
    QVERIFY(site.Generate(3, 8));
    QVERIFY(site.Serve());
    const QString id = QStringLiteral("gen-fallback");
    TCrawlRig rig(site.Preview.root(), id, ConfigFile(site.Dir));
    QFile::remove(GetUploadZipFile(id));

    // No full package yet.
    rig.Check();
    QString file, deletePages = QStringLiteral("stale");
    bool partial = true;
    rig.Crawler.BuildPatchPackage(file, partial, deletePages);
    QVERIFY(!partial);
    QCOMPARE(file, GetUploadZipFile(id));
    QCOMPARE(deletePages, QString());
    QCOMPARE(rig.BaseHashes.size(), 1);

    // A full package whose manifest belongs to another prototype.
    TAxureProject other;
    other.SetProjectID(QStringLiteral("another"));
    TZipPackage zip;
    zip.AddEntry(QStringLiteral("info.xml"), other.SaveToBytes());
    QVERIFY(WriteFile(GetUploadZipFile(id), zip.Finish()));
    rig.Check();
    rig.Crawler.BuildPatchPackage(file, partial, deletePages);
    QVERIFY(!partial);
    QCOMPARE(rig.BaseHashes.size(), 2);
    QVERIFY(EntryNames(file).contains(QStringLiteral("start.html")));

    // An unreadable full package is deleted and replaced by a full build.
    QVERIFY(WriteFile(GetUploadZipFile(id), "garbage"));
    rig.Check();
    rig.Crawler.BuildPatchPackage(file, partial, deletePages);
    QVERIFY(!partial);
    QVERIFY(EntryNames(file).contains(QStringLiteral("info.xml")));
}

// After the first download of a start page with 20 new links the crawl reports 1/25, 4 %.
void TestAxureCrawler::progressCountsQueuedLinks()
{
    QTemporaryDir dir;
    QByteArray start = "<html><head>\n";
    for (int i = 0; i < 20; ++i)
        start += "<script src=\"resources/scripts/s" + QByteArray::number(i) + ".js\"></script>\n";
    start += "</head></html>\n";
    QVERIFY(WriteFile(dir.filePath("start.html"), start));
    for (int i = 0; i < 20; ++i)
        QVERIFY(
            WriteFile(dir.filePath("resources/scripts/s" + QString::number(i) + ".js"), "var x;"));
    PreviewServer preview;
    QVERIFY2(preview.start(dir.path()), qPrintable(preview.errorString()));
    TCrawlRig rig(preview.root(), QStringLiteral("progress"), ConfigFile(dir));
    rig.Crawler.BuildFullPackage();
    QVERIFY(rig.Progress.size() >= 25);
    QCOMPARE(rig.Progress.first().Stage, QStringLiteral("stage_resource"));
    QCOMPARE(rig.Progress.first().Message, QStringLiteral(u"正在获取资源\r\n1/25"));
    QCOMPARE(rig.Progress.first().Percent, 4);
    QCOMPARE(rig.Progress.last().Message, QStringLiteral(u"正在获取资源\r\n25/25"));
    QCOMPARE(rig.Progress.last().Percent, 100);
}

void TestAxureCrawler::linksDifferingInCaseAreTwoEntries()
{
#ifdef Q_OS_WIN
    QSKIP("the served folder needs two files whose names differ only in case, which a Windows "
          "file system (and Wine's view of any) cannot hold");
#endif
    QTemporaryDir dir;
    QVERIFY(WriteFile(
        dir.filePath("start.html"),
        "<img src=\"images/Logo.png\"><img src=\"images/logo.png\"><img src='images/logo.png'>"));
    QVERIFY(WriteFile(dir.filePath("images/Logo.png"), "upper"));
    QVERIFY(WriteFile(dir.filePath("images/logo.png"), "lower"));
    PreviewServer preview;
    QVERIFY2(preview.start(dir.path()), qPrintable(preview.errorString()));
    TCrawlRig rig(preview.root(), QStringLiteral("case"), ConfigFile(dir));
    const QMap<QString, QByteArray> entries =
        TZipPackage::ReadAllEntries(ReadFile(rig.Crawler.BuildFullPackage()));
    QCOMPARE(entries.value("images/Logo.png"), QByteArray("upper"));
    QCOMPARE(entries.value("images/logo.png"), QByteArray("lower"));
}

// A resource that cannot be fetched ends the full build with its URL and cause, and the
// previous package and its base stay as they were; a preview that fails once and answers the
// second request gives the whole site. A 404 page is stored as the preview serves it.
void TestAxureCrawler::transportFailuresEndTheBuild_data()
{
    QTest::addColumn<QStringList>("switches"); // of the preview
    QTest::addColumn<QString>("cause");        // empty: the build succeeds
    const QStringList after{QStringLiteral("--fail-after"), QStringLiteral("8")};
    const QStringList once{QStringLiteral("--fail-count"), QStringLiteral("1")};
    const QStringList reset{QStringLiteral("--fail-mode"), QStringLiteral("reset")};
    const QStringList stall{QStringLiteral("--fail-mode"), QStringLiteral("stall")};
    const QStringList status{QStringLiteral("--fail-mode"), QStringLiteral("status")};
    QTest::newRow("start page reset")
        << QStringList{QStringLiteral("--reset-path"), QStringLiteral("/start.html")}
        << QStringLiteral("/start.html: ");
    QTest::newRow("reset mid-crawl") << (after + reset) << QStringLiteral("Connection closed");
    QTest::newRow("no progress mid-crawl") << (after + stall) << QStringLiteral("Read timed out");
    QTest::newRow("500 mid-crawl, twice")
        << (after + status) << QStringLiteral("http response code = 500");
    QTest::newRow("500 once") << (after + status + once) << QString();
    QTest::newRow("no progress once") << (after + stall + once) << QString();
}

void TestAxureCrawler::transportFailuresEndTheBuild()
{
    QFETCH(QStringList, switches);
    QFETCH(QString, cause);
    TServedSite site;
    QVERIFY(site.Generate(3, 2));
    QVERIFY(site.Serve());
    const QString id = QStringLiteral("gen-transport");
    TCrawlRig rig(site.Preview.root(), id, ConfigFile(site.Dir));
    rig.Crawler.SetFetchTimeoutMSec(500);
    rig.Check();
    const QString path = rig.Crawler.BuildFullPackage();
    const QStringList whole = EntryNames(path);
    const QByteArray previous = ReadFile(path);
    const QByteArray base = ReadFile(GetBaseManifestFile(id));
    QVERIFY(WriteFile(site.Folder + QStringLiteral("/data/styles.css"), "edited"));

    QVERIFY(site.Serve(
        switches + QStringList{QStringLiteral("--port"), QString::number(site.Preview.port())}));
    QString message;
    try {
        rig.Crawler.BuildFullPackage();
    } catch (const EPreviewFetchError &e) {
        message = e.Message();
    }
    if (cause.isEmpty()) {
        QVERIFY2(message.isEmpty(), qPrintable(message));
        QCOMPARE(EntryNames(path), whole);
        QCOMPARE(Entry(path, QStringLiteral("data/styles.css")), QByteArray("edited"));
        return;
    }
    QVERIFY2(message.startsWith(QStringLiteral("cannot fetch ") + site.Preview.root()) &&
                 message.contains(cause),
             qPrintable(message));
    QCOMPARE(ReadFile(path), previous);
    QCOMPARE(ReadFile(GetBaseManifestFile(id)), base);
    QCOMPARE(
        QDir(GetTempDir()).entryList({id + QStringLiteral("*")}),
        (QStringList{id + QStringLiteral("_upload.info.xml"), id + QStringLiteral("_upload.zip")}));
}

// A server that answers, but without a preview behind it (an empty or half-written folder):
// neither the fingerprint nor a package is made, so error pages never replace a prototype.
void TestAxureCrawler::previewThatCannotBeRead_data()
{
    QTest::addColumn<QStringList>("files"); // name=content
    QTest::addColumn<QString>("cause");
    QTest::newRow("nothing there") << QStringList{} << "/start.html: http response code = 404";
    QTest::newRow("no project index")
        << QStringList{"start.html=<html></html>"} << "/data/document.js: http response code = 404";
    QTest::newRow("an index without pages")
        << QStringList{"start.html=<html></html>", "data/document.js=var a = 'b';"}
        << "/data/document.js it lists no page";
}

void TestAxureCrawler::previewThatCannotBeRead()
{
    QFETCH(QStringList, files);
    QFETCH(QString, cause);
    TServedSite site;
    QVERIFY(QDir().mkpath(site.Folder));
    for (const QString &file : files)
        QVERIFY(WriteFile(site.Folder + QLatin1Char('/') + file.section(QLatin1Char('='), 0, 0),
                          file.section(QLatin1Char('='), 1).toUtf8()));
    QVERIFY(site.Serve());
    const QString id = QStringLiteral("gen-unreadable");
    QFile::remove(GetUploadZipFile(id));
    QFile::remove(GetBaseManifestFile(id));
    TCrawlRig rig(site.Preview.root(), id, ConfigFile(site.Dir));
    const auto raised = [](const std::function<void()> &AStep) {
        try {
            AStep();
        } catch (const EPreviewFetchError &e) {
            return e.Message();
        }
        return QString();
    };
    const QString message = raised([&] { rig.Check(); });
    QVERIFY2(message.contains(site.Preview.root() + cause), qPrintable(message));
    // The crawl itself takes no error page for the start page either.
    if (files.isEmpty()) {
        const QString crawl = raised([&] { rig.Crawler.BuildFullPackage(); });
        QVERIFY2(crawl.contains(site.Preview.root() + cause), qPrintable(crawl));
    }
    QVERIFY(QDir(GetTempDir()).entryList({id + QStringLiteral("*")}).isEmpty());
}

// A download that waits for the preview says so in the progress, then goes on.
void TestAxureCrawler::lateAnswerShowsWaiting()
{
    TServedSite site;
    QVERIFY(site.Generate(2, 3));
    QVERIFY(site.Serve({QStringLiteral("--fail-after"), QStringLiteral("3"),
                        QStringLiteral("--fail-count"), QStringLiteral("1"),
                        QStringLiteral("--fail-mode"), QStringLiteral("stall"),
                        QStringLiteral("--stall-ms"), QStringLiteral("30000")}));
    TCrawlRig rig(site.Preview.root(), QStringLiteral("gen-late"), ConfigFile(site.Dir));
    rig.Crawler.SetFetchTimeoutMSec(6000); // the stalled request fails, the second one answers
    rig.Crawler.SetDownloadConnections(1);
    rig.Crawler.BuildFullPackage();
    QStringList waiting;
    for (const TProgress &p : rig.Progress)
        if (p.Message.contains(QStringLiteral(u"等待预览")))
            waiting.append(p.Message);
    QVERIFY2(!waiting.isEmpty(), "no waiting report");
    QVERIFY2(waiting.first().startsWith(QStringLiteral(u"正在获取资源\r\n3/")) &&
                 waiting.first().contains(QStringLiteral(u"\r\n等待预览 ")) &&
                 waiting.first().endsWith(QStringLiteral(" s: resources/images/close_x.svg")),
             qPrintable(waiting.first()));
    QCOMPARE(rig.Progress.last().Percent, 100);
}

// The preview stops after a few answers: a patch build, a check and a full build fail with an
// error (a full build does not skip the rest of the site as if single resources had failed).
void TestAxureCrawler::serverGoneMidCrawl()
{
    TServedSite site;
    QVERIFY(site.Generate(3, 4));
    QVERIFY(site.Serve());
    TCrawlRig rig(site.Preview.root(), QStringLiteral("gen-gone"), ConfigFile(site.Dir));
    rig.Check();
    rig.Crawler.BuildFullPackage();

    QVERIFY(site.Serve({QStringLiteral("--fail-after"), QStringLiteral("10"),
                        QStringLiteral("--fail-mode"), QStringLiteral("stop")}));
    TCrawlRig late(site.Preview.root(), QStringLiteral("gen-gone"), ConfigFile(site.Dir));
    late.Check(); // 1 + 1 + 2 × 3 + 1 = 9 requests
    QString file, deletePages;
    bool partial = false;
    QVERIFY(site.Generate(3, 4, {QStringLiteral("--edit"), QStringLiteral("0,1,2")}));
    QVERIFY_THROWS_EXCEPTION(ECorvaneError,
                             late.Crawler.BuildPatchPackage(file, partial, deletePages));
    QVERIFY_THROWS_EXCEPTION(ECorvaneError, late.Check());

    late.Cache.TempProject()->SetProjectID(QStringLiteral("gen-gone"));
    const QString path = GetUploadZipFile(QStringLiteral("gen-gone"));
    const QByteArray previous = ReadFile(path);
    QVERIFY_THROWS_EXCEPTION(EPreviewGoneError, late.Crawler.BuildFullPackage());
    QCOMPARE(ReadFile(path), previous); // the last full package is kept
}

// A package that cannot be written whole (no file may grow past 4 kB here, as on a full
// disk) fails the build with a clear message and leaves the previous package untouched.
void TestAxureCrawler::fullDiskKeepsThePreviousPackage()
{
#ifdef Q_OS_WIN
    QSKIP("the full disk is a POSIX file-size limit");
#else
    TServedSite site;
    QVERIFY(site.Generate(3, 5));
    QVERIFY(site.Serve());
    TCrawlRig rig(site.Preview.root(), QStringLiteral("disk-full"), ConfigFile(site.Dir));
    rig.Check();
    const QString path = rig.Crawler.BuildFullPackage();
    const QByteArray previous = ReadFile(path);
    QVERIFY(previous.size() > 4096);

    QVERIFY(site.Generate(3, 5, {QStringLiteral("--edit"), QStringLiteral("1")}));
    rig.Check();
    struct rlimit saved {
    };
    QCOMPARE(::getrlimit(RLIMIT_FSIZE, &saved), 0);
    const auto oldHandler = ::signal(SIGXFSZ, SIG_IGN);
    struct rlimit small = saved;
    small.rlim_cur = 4096;
    QCOMPARE(::setrlimit(RLIMIT_FSIZE, &small), 0);
    QString message;
    try {
        rig.Crawler.BuildFullPackage();
    } catch (const ECorvaneError &e) {
        message = e.Message();
    }
    ::setrlimit(RLIMIT_FSIZE, &saved);
    ::signal(SIGXFSZ, oldHandler);

    QVERIFY2(message.contains(QStringLiteral("is the disk full?")), qPrintable(message));
    QCOMPARE(ReadFile(path), previous);
    QCOMPARE(QDir(GetTempDir()).entryList({QStringLiteral("disk-full*")}),
             (QStringList{"disk-full_upload.info.xml", "disk-full_upload.zip"}));
#endif
}

// Downloads that run ahead on several connections leave the package, the progress reports,
// the manifest and the failed URLs exactly as one download after the other does, also when
// URLs in the middle of the queue fail (their connections are dropped), for the full
// package and for the fingerprint.
void TestAxureCrawler::downloadsAheadGiveTheSequentialPackage()
{
    TServedSite site;
    QVERIFY(site.Generate(8, 7));
    // Missing files mid-queue: their 404 pages are stored like any answer.
    const QString failing = site.Pages().at(3);
    QVERIFY(QDir(site.Folder + QStringLiteral("/images/") + failing).removeRecursively());
    QVERIFY(QDir(site.Folder + QStringLiteral("/resources/css")).removeRecursively());
    QVERIFY(site.Serve());
    struct TResult {
        QString Hash;
        QStringList Progress;
        QStringList Failed;
        QStringList Names;
        QMap<QString, QByteArray> Entries;
    };
    const auto build = [&](int AConnections) {
        TCrawlRig rig(site.Preview.root(), QStringLiteral("ahead"), ConfigFile(site.Dir));
        rig.Crawler.SetDownloadConnections(AConnections);
        TResult result;
        result.Hash = rig.Check();
        const QString path = rig.Crawler.BuildFullPackage();
        for (const TProgress &p : rig.Progress)
            result.Progress.append(p.Stage + QLatin1Char(' ') + QString::number(p.Percent) +
                                   QLatin1Char(' ') + p.Message);
        result.Failed = rig.Crawler.FailedURLs();
        result.Names = EntryNames(path);
        result.Entries = TZipPackage::ReadAllEntries(ReadFile(path));
        return result;
    };
    const TResult sequential = build(1);
    const TResult ahead = build(4);
    QVERIFY(sequential.Failed.isEmpty());
    QVERIFY(sequential.Names.size() > 20);
    QVERIFY(std::count_if(sequential.Entries.cbegin(), sequential.Entries.cend(),
                          [](const QByteArray &ABody) { return ABody.contains("Not Found"); }) >=
            2);
    QCOMPARE(ahead.Hash, sequential.Hash);
    QCOMPARE(ahead.Failed, sequential.Failed);
    QCOMPARE(ahead.Progress, sequential.Progress);
    QCOMPARE(ahead.Names, sequential.Names);
    // Equal entries, the manifest included.
    QCOMPARE(ahead.Entries, sequential.Entries);
}

QTEST_GUILESS_MAIN(TestAxureCrawler)
#include "TestAxureCrawler.moc"
