#include "Axure/Crawl/AxureCrawler.h"
#include "Axure/Crawl/AxureResolver.h"
#include "Axure/Crawl/CrawlTestUtils.h"
#include "Axure/Package/AxureCacheManager.h"
#include "Axure/Package/ZipPackage.h"
#include "Corvane/AppPaths.h"
#include "Corvane/Error.h"
#include "support/PreviewServer.h"
#include "support/TestPaths.h"

#include <nlohmann/json.hpp>

#include <algorithm>

#include <QCryptographicHash>
#include <QFile>
#include <QRegularExpression>
#include <QTemporaryDir>
#include <QTest>

using namespace CrawlTest;

class TestAxureFixtures : public QObject
{
    Q_OBJECT

private slots:
    void fixtureFullPackage_data();
    void fixtureFullPackage();
    void fixtureChangeDetection_data();
    void fixtureChangeDetection();
};

void TestAxureFixtures::fixtureFullPackage_data()
{
    QTest::addColumn<QString>("site");
    // Files on disk that a fetched text names although the rules do not reach them, as
    // patterns, each with the reason.
    QTest::addColumn<QStringList>("namedButUnreached");
    const QStringList common{
        // Named by every page only inside a script, after none of the keywords.
        QStringLiteral("^resources/Other\\.html$"),
        // Named by unquoted url(images/...) values of axure_rp_page.css and
        // jquery-ui-themes.css: an unquoted url takes the next quoted value instead.
        QStringLiteral("^resources/css/images/(newwindow|note)\\.gif$"),
    };
    QTest::newRow("rp8") << QStringLiteral("rp8-gongyecanmou")
                         << common + QStringList{QStringLiteral(
                                         "^resources/css/images/ui-(bg|icons)_.*\\.png$")};
    QTest::newRow("rp9")
        << QStringLiteral("rp9-sunshao")
        << common + QStringList{
                        // Named only by axplayer.js, adaptive.js and repeater.js: scripts
                        // other than init.js, data.js and document.js are not scanned.
                        QStringLiteral("^resources/chrome/(chrome|firefox|safari)\\.html$"),
                        QStringLiteral("^resources/css/images/touch\\.(cur|svg)$"),
                        // ".ico" is not among the extensions the scanner takes.
                        QStringLiteral("^resources/images/favicon_play\\.ico$"),
                        // Named by an unquoted url(...) of default.css and by the pages'
                        // scripts after no keyword.
                        QStringLiteral("^resources/images/transparent\\.gif$"),
                    };
}

// The full package holds exactly what the rules reach, with the server's bytes, every entry
// Deflate and UTF-8 flagged; info.xml lists every page of the index; every file on disk that
// the package lacks is unreachable.
void TestAxureFixtures::fixtureFullPackage()
{
    REQUIRE_FIXTURES();
    QFETCH(QString, site);
    QFETCH(QStringList, namedButUnreached);
    const QString folder = TestPaths::fixture(site);
    PreviewServer preview;
    QVERIFY2(preview.start(folder), qPrintable(preview.errorString()));
    QTemporaryDir tmp;
    TCrawlRig rig(preview.root(), QStringLiteral("fx-") + site, ConfigFile(tmp));

    rig.Check();
    const QStringList manifestPages = [&] {
        QStringList names;
        for (const TAxurePage *p : rig.Cache.TempProject()->PageList())
            names.append(p->Name());
        return names;
    }();
    const QString path = rig.Crawler.BuildFullPackage();
    QCOMPARE(path, GetUploadZipFile(QStringLiteral("fx-") + site));
    QVERIFY(rig.Crawler.FailedURLs().isEmpty());
    QCOMPARE(rig.BaseHashes.size(), 1);
    const QByteArray zip = ReadFile(path);
    QCOMPARE(rig.BaseHashes.first(),
             QString::fromLatin1(
                 QCryptographicHash::hash(zip, QCryptographicHash::Md5).toHex().toUpper()));

    // Exactly the reference crawl, with the same bytes.
    const QMap<QString, QByteArray> expected = ReferenceCrawl(folder, preview.root());
    QMap<QString, QByteArray> entries = TZipPackage::ReadAllEntries(zip);
    QCOMPARE(entries.size(), CentralDirectory(zip).size()); // each name once
    const QByteArray infoXml = entries.take(QStringLiteral("info.xml"));
    const QStringList names = entries.keys();
    const QSet<QString> got(names.cbegin(), names.cend());
    const QStringList expectedNames = expected.keys();
    const QSet<QString> want(expectedNames.cbegin(), expectedNames.cend());
    QCOMPARE(got - want, QSet<QString>());
    QCOMPARE(want - got, QSet<QString>());
    for (auto it = expected.cbegin(); it != expected.cend(); ++it)
        QVERIFY2(entries.value(it.key()) == it.value(), qPrintable(it.key()));

    // Every entry Deflate; names in UTF-8 with the flag where they are not ASCII.
    for (const TZipCentralEntry &e : CentralDirectory(zip)) {
        QCOMPARE(e.Method, quint16(8));
        const bool ascii =
            std::all_of(e.Name.cbegin(), e.Name.cend(), [](char c) { return uchar(c) < 0x80; });
        if (!ascii)
            QVERIFY2(e.Flags & 0x0800, e.Name.constData());
    }

    // info.xml lists every page of the index, in the index's order.
    TAxureProject manifest;
    manifest.ReadXMLInfo(infoXml);
    QStringList indexPages = IndexPages(QString::fromUtf8(ReadFile(folder + "/data/document.js")));
    for (QString &p : indexPages)
        p.remove(QStringLiteral(".html"));
    QStringList manifestNames;
    for (const TAxurePage *p : manifest.PageList()) {
        manifestNames.append(p->Name());
        QCOMPARE(p->FileURL(), QStringLiteral("/files/") + p->Name() + QStringLiteral("/data.js"));
        QCOMPARE(p->DataMD5().size(), 64);
    }
    QCOMPARE(manifestNames, indexPages);
    QCOMPARE(manifestNames, manifestPages);
    QCOMPARE(manifest.ProjectID(), QStringLiteral("fx-") + site);

    // Files on disk that the package lacks: none is named by any fetched text, except those
    // listed as named but out of the rules' reach.
    QString texts;
    for (auto it = expected.cbegin(); it != expected.cend(); ++it)
        if (!IsImageName(it.key()))
            texts += QString::fromUtf8(it.value());
    QSet<QString> reachedFiles;
    for (const QString &n : expectedNames)
        reachedFiles.insert(FileForName(n));
    QStringList unreached = (FilesBelow(folder) - reachedFiles).values();
    unreached.sort();
    QStringList named;
    for (const QString &rel : unreached) {
        const QString base = rel.mid(rel.lastIndexOf(QLatin1Char('/')) + 1);
        if (texts.contains(base))
            named.append(rel);
    }
    qInfo().noquote() << site << ":" << got.size() << "entries," << unreached.size()
                      << "files not in the package";
    for (const QString &rel : unreached)
        qInfo().noquote() << "  not reached:" << rel
                          << (named.contains(rel) ? "(named in a fetched text)" : "");
    // Every such file is explained by a pattern, and every pattern explains a file.
    for (const QString &rel : named) {
        const bool explained = std::any_of(
            namedButUnreached.cbegin(), namedButUnreached.cend(),
            [&](const QString &p) { return QRegularExpression(p).match(rel).hasMatch(); });
        QVERIFY2(
            explained,
            qPrintable(rel + QStringLiteral(" is named in a fetched text but not in the package")));
    }
    for (const QString &p : namedButUnreached)
        QVERIFY2(std::any_of(named.cbegin(), named.cend(),
                             [&](const QString &rel) {
                                 return QRegularExpression(p).match(rel).hasMatch();
                             }),
                 qPrintable(p));
}

void TestAxureFixtures::fixtureChangeDetection_data()
{
    QTest::addColumn<QString>("site");
    QTest::newRow("rp8") << QStringLiteral("rp8-gongyecanmou");
    QTest::newRow("rp9") << QStringLiteral("rp9-sunshao");
}

// Fingerprints ignore the data files' time stamps; a changed page travels alone in the
// patch with the two shared data files; a removed page is listed for deletion.
void TestAxureFixtures::fixtureChangeDetection()
{
    REQUIRE_FIXTURES();
    QFETCH(QString, site);
    QTemporaryDir tmp;
    const QString folder = tmp.filePath(QStringLiteral("site"));
    QVERIFY(CopyFolder(TestPaths::fixture(site), folder));
    PreviewServer preview;
    QVERIFY2(preview.start(folder), qPrintable(preview.errorString()));
    TCrawlRig rig(preview.root(), QStringLiteral("cd-") + site, ConfigFile(tmp));

    const QString first = rig.Check();
    const int pageCount = int(rig.Cache.TempProject()->PageList().Count());
    QVERIFY(pageCount > 10);
    // The comparison reads only the manifest of the last full package: write that alone
    // (the whole crawl is covered above).
    {
        TZipPackage full;
        full.AddEntry(QStringLiteral("info.xml"), rig.Cache.TempProject()->SaveToBytes());
        const QByteArray package = full.Finish();
        QVERIFY(WriteFile(GetUploadZipFile(QStringLiteral("cd-") + site), package));
        QFile::remove(GetBaseManifestFile(QStringLiteral("cd-") + site));
        // The service holds this package: its digest is the confirmed base hash.
        rig.Crawler.SetBaseHash(QString::fromLatin1(
            QCryptographicHash::hash(package, QCryptographicHash::Md5).toHex().toUpper()));
    }

    QVERIFY(ShiftTimeStamps(folder, 86400000) >= pageCount);
    const QString second = rig.Check();
    QCOMPARE(second, first);
    QCOMPARE(rig.Cache.TempProject()->PageList().Count(), pageCount);

    // Nothing changed but the time stamps: a patch with only the shared files.
    QString file, deletePages;
    bool partial = false;
    rig.Crawler.BuildPatchPackage(file, partial, deletePages);
    QVERIFY(partial);
    QCOMPARE(file, GetPatchZipFile(QStringLiteral("cd-") + site));
    QCOMPARE(deletePages, QString());
    QCOMPARE(EntryNames(file), (QStringList{"data/document.js", "data/styles.css"}));

    // Change one page's HTML.
    const TAxurePage *changed = rig.Cache.TempProject()->PageList().Items(pageCount / 2);
    const QString changedName = changed->Name();
    const QString html = folder + QLatin1Char('/') + changedName + QStringLiteral(".html");
    WriteFile(html, ReadFile(html).replace("</body>", "<p>changed</p></body>"));
    const QString third = rig.Check();
    QVERIFY(third != first);
    rig.Crawler.BuildPatchPackage(file, partial, deletePages);
    QVERIFY(partial);
    QCOMPARE(deletePages, QString());
    const QStringList entries = EntryNames(file);
    QVERIFY(entries.contains(changedName + QStringLiteral(".html")));
    QVERIFY(entries.contains(QStringLiteral("files/") + changedName + QStringLiteral("/data.js")));
    for (const QString &e : entries)
        QVERIFY2(e.contains(changedName) || e == QLatin1String("data/document.js") ||
                     e == QLatin1String("data/styles.css"),
                 qPrintable(e));
    QVERIFY(Entry(file, changedName + QStringLiteral(".html")).contains("<p>changed</p>"));

    // Remove a page from the index (and its files): listed for deletion, absent from the zip.
    const QString removedName = rig.Cache.TempProject()->PageList().Items(1)->Name();
    const QString indexPath = folder + QStringLiteral("/data/document.js");
    QByteArray index = ReadFile(indexPath);
    const QByteArray quoted = "\"" + removedName.toUtf8() + ".html\"";
    QVERIFY(index.contains(quoted));
    index.replace(quoted, "\"\"");
    WriteFile(indexPath, index);
    QFile::remove(folder + QLatin1Char('/') + removedName + QStringLiteral(".html"));
    rig.Check();
    TAxurePageList addList, removeList;
    QVERIFY(rig.Cache.CheckPageList(QStringLiteral("cd-") + site, rig.Crawler.BaseHash(), addList,
                                    removeList));
    QCOMPARE(removeList.size(), 1);
    QCOMPARE(removeList.first()->Name(), removedName);
    rig.Crawler.BuildPatchPackage(file, partial, deletePages);
    QVERIFY(partial);
    const auto json = nlohmann::json::parse(deletePages.toStdString());
    QCOMPARE(QString::fromStdString(json.dump()), deletePages); // compact
    QVERIFY(json == nlohmann::json::parse(R"({"listHelper":[)" +
                                          nlohmann::json(removedName.toStdString()).dump() + "]}"));
    for (const QString &e : EntryNames(file))
        QVERIFY2(!e.startsWith(removedName + QStringLiteral(".html")), qPrintable(e));
}

QTEST_GUILESS_MAIN(TestAxureFixtures)
#include "TestAxureFixtures.moc"
