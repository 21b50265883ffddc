/*
 * Tests percent-encoding of manifest values, the XML project manifest format, the cache file of
 * prototype base hashes, the base manifests that patch uploads are compared with, and the zip
 * packager. Each slot builds its inputs, often in a temporary folder, calls the manager, config or
 * zip API, and compares the resulting bytes, lists or file existence. Several tests use the fixed
 * per-identifier paths from GetUploadZipFile and GetBaseManifestFile rather than the temporary
 * folder, so they remove those files before and after use. zipSpansSeveralParts changes a static
 * part limit and sets it back to 256 when it ends.
 */
#include "Axure/Crawl/CrawlTestUtils.h"
#include "Axure/Package/AxureCacheManager.h"
#include "Axure/Package/ZipPackage.h"
#include "Corvane/AppPaths.h"
#include "Corvane/Error.h"

#include <QCryptographicHash>
#include <QDir>
#include <QFile>
#include <QTemporaryDir>
#include <QTest>

using namespace CrawlTest;

namespace
{

// Collects names in PageList order, so a comparison against a QStringList checks order as well as
// content.
QStringList PageNames(const TAxureProject &AProject)
{
    QStringList names;
    for (const TAxurePage *p : AProject.PageList())
        names.append(p->Name());
    return names;
}

// Same as the project overload, for the add and remove lists that ComparePages and CheckPageList
// fill.
QStringList PageNames(const TAxurePageList &AList)
{
    QStringList names;
    for (const TAxurePage *p : AList)
        names.append(p->Name());
    return names;
}

// Returns 64 copies of ADigit, so each page gets a distinct md5 attribute that is easy to compare,
// e.g. Md5('A') is "AAAA…A".
QString Md5(char ADigit)
{
    return QString(64, QLatin1Char(ADigit));
}

// For "page_1" this gives "/files/page_1/data.js", the value whose encoded form the encoding and
// format tests expect.
QString FileURL(const QString &AName)
{
    return QStringLiteral("/files/") + AName + QStringLiteral("/data.js");
}

} // namespace

// Each slot with a _data twin is run once per row that twin adds; QTest pairs them by name.
class TestAxureCacheManager : public QObject
{
    Q_OBJECT

private slots:
    void manifestEncoding_data();
    void manifestEncoding();
    void manifestDecodingFallsBackToRaw_data();
    void manifestDecodingFallsBackToRaw();
    void manifestFormat();
    void manifestRoundTrip();
    void readXmlInfo_data();
    void readXmlInfo();
    void cacheFileWrittenForNewEntriesAndAtShutdown();
    void cacheFileDamagedOrMissing();
    void cacheFileWritability();
    void loadProjectFromZip_data();
    void loadProjectFromZip();
    void comparePages();
    void checkPageList_data();
    void checkPageList();
    void baseManifest_data();
    void baseManifest();
    void confirmedBaseThatCannotBeWritten();
    void cacheFileMergesOtherProcesses();
    void packagesInAFolderOfAnyName();
    void zipEntriesReplacedDeflatedUtf8();
    void zipReplaceEntryInFile();
    void zipSpansSeveralParts();
};

// Letters, digits and "!$'()*-.@_" are kept, a space becomes "+", and every other mark and every
// non-ASCII character becomes %XX escapes of its UTF-8 bytes with upper-case hex. For example, 首
// is the three bytes E9 A6 96, and the character outside the BMP becomes four UTF-8 bytes, not two
// escaped surrogates.
void TestAxureCacheManager::manifestEncoding_data()
{
    QTest::addColumn<QString>("value");
    QTest::addColumn<QString>("encoded");
    QTest::newRow("plain") << "page_1"
                           << "page_1";
    QTest::newRow("data file") << "/files/page_1/data.js"
                               << "%2Ffiles%2Fpage_1%2Fdata.js";
    QTest::newRow("blank") << "a b"
                           << "a+b";
    QTest::newRow("kept marks") << "!$'()*-.@_"
                                << "!$'()*-.@_";
    QTest::newRow("escaped marks") << "+%&~#?=\""
                                   << "%2B%25%26%7E%23%3F%3D%22";
    QTest::newRow("chinese") << QStringLiteral(u"首页") << "%E9%A6%96%E9%A1%B5";
    QTest::newRow("full-width brackets")
        << QStringLiteral(u"实时（门户）")
        << "%E5%AE%9E%E6%97%B6%EF%BC%88%E9%97%A8%E6%88%B7%EF%BC%89";
    QTest::newRow("outside the BMP") << QStringLiteral(u"a\U0001F600") << "a%F0%9F%98%80";
    QTest::newRow("empty") << ""
                           << "";
}

// Checks both directions, so each row must also round-trip through DecodeManifestValue.
void TestAxureCacheManager::manifestEncoding()
{
    QFETCH(QString, value);
    QFETCH(QString, encoded);
    QCOMPARE(EncodeManifestValue(value), encoded);
    QCOMPARE(DecodeManifestValue(encoded), value);
}

// Rows where decoding cannot give a valid result expect the input back unchanged.
void TestAxureCacheManager::manifestDecodingFallsBackToRaw_data()
{
    QTest::addColumn<QString>("value");
    QTest::addColumn<QString>("decoded");
    QTest::newRow("bad hex") << "a%G1"
                             << "a%G1";
    QTest::newRow("cut escape") << "abc%4"
                                << "abc%4";
    QTest::newRow("lone percent") << "abc%"
                                  << "abc%";
    // A lone UTF-8 lead byte is not a complete character, so the whole value is kept raw rather
    // than partly decoded.
    QTest::newRow("invalid UTF-8") << "x%E9"
                                   << "x%E9";
    // Lower-case hex digits are accepted when decoding, though encoding always writes upper case.
    QTest::newRow("lower-case hex") << "%2ffiles"
                                    << "/files";
    // Raw non-ASCII text passes through untouched while "+" is still read as a space.
    QTest::newRow("raw non-ASCII kept") << QStringLiteral(u"首页+1") << QStringLiteral(u"首页 1");
    // An unpaired surrogate cannot be encoded: written raw.
    QTest::newRow("unpaired surrogate") << QString(QChar(0xD800)) << QString(QChar(0xD800));
}

// The surrogate row tests the encoder, since such a value cannot come out of decoding; every other
// row tests the decoder.
void TestAxureCacheManager::manifestDecodingFallsBackToRaw()
{
    QFETCH(QString, value);
    QFETCH(QString, decoded);
    if (QTest::currentDataTag() == QLatin1String("unpaired surrogate"))
        QCOMPARE(EncodeManifestValue(value), value);
    else
        QCOMPARE(DecodeManifestValue(value), decoded);
}

// Pins the exact bytes: two-space indentation, attributes in the order name, url, md5, pages in
// the order added, and encoded values. The space in the page name becomes "+".
void TestAxureCacheManager::manifestFormat()
{
    TAxureProject project;
    project.SetProjectID(QStringLiteral("proto-1"));
    project.AddPage(QStringLiteral("page_1"), FileURL(QStringLiteral("page_1")), Md5('A'));
    project.AddPage(QStringLiteral(u"首 页"), FileURL(QStringLiteral(u"首 页")), Md5('B'));
    const QByteArray expected =
        "<Axure>\n"
        "  <project projectID=\"proto-1\">\n"
        "    <page name=\"page_1\" url=\"%2Ffiles%2Fpage_1%2Fdata.js\" md5=\"" +
        Md5('A').toLatin1() +
        "\"/>\n"
        "    <page name=\"%E9%A6%96+%E9%A1%B5\" url=\"%2Ffiles%2F%E9%A6%96+%E9%A1%B5%2Fdata.js\" "
        "md5=\"" +
        Md5('B').toLatin1() +
        "\"/>\n"
        "  </project>\n"
        "</Axure>\n";
    QCOMPARE(project.SaveToBytes(), expected);
}

// Names with XML special characters and with "+" and "%" must survive save and read, which needs
// both XML escaping and manifest encoding to be undone.
void TestAxureCacheManager::manifestRoundTrip()
{
    TAxureProject project;
    project.SetProjectID(QStringLiteral("id <&\"'>"));
    const QStringList names{QStringLiteral(u"实时检测（门户站点）"), QStringLiteral("a&b<c>\"d'"),
                            QStringLiteral("x y+z%"), QStringLiteral(u"登录_1")};
    for (const QString &n : names)
        project.AddPage(n, FileURL(n), Md5('C'));

    // The second prefix is the UTF-8 byte order mark; reading must skip it and give the same
    // result.
    for (const QByteArray &prefix : {QByteArray(), QByteArray("\xEF\xBB\xBF")}) {
        TAxureProject read;
        read.ReadXMLInfo(prefix + project.SaveToBytes());
        QCOMPARE(read.ProjectID(), project.ProjectID());
        QCOMPARE(PageNames(read), names);
        for (const TAxurePage *p : read.PageList()) {
            QCOMPARE(p->FileURL(), FileURL(p->Name()));
            QCOMPARE(p->DataMD5(), Md5('C'));
        }
    }
}

// Each expected page is written as "name|url|md5", with an empty field where the attribute is
// missing.
void TestAxureCacheManager::readXmlInfo_data()
{
    QTest::addColumn<QByteArray>("xml");
    QTest::addColumn<bool>("throws");
    QTest::addColumn<QString>("projectID");
    QTest::addColumn<QStringList>("pages"); // name|url|md5

    // The root element's name is not checked, and a value that fails to decode, such as "a%ZZ", is
    // kept as written.
    QTest::newRow("any root name, raw values kept when undecodable")
        << QByteArray("<?xml version=\"1.0\"?><Other><project projectID=\"p\"><page name=\"a%ZZ\" "
                      "url=\"u\" md5=\"M\"/></project></Other>")
        << false << "p" << QStringList{"a%ZZ|u|M"};
    QTest::newRow("no project: stays empty")
        << QByteArray("<Axure><pages/></Axure>") << false << "" << QStringList{};
    QTest::newRow("missing attributes are empty")
        << QByteArray("<Axure><project><page/><page name=\"b\"/></project></Axure>") << false << ""
        << QStringList{"||", "b||"};
    // Only the first project element is read, and only its direct page children: the page nested
    // in <g> and the <other> element are ignored.
    QTest::newRow("first project only, pages only as its children")
        << QByteArray("<A><x/><project projectID=\"1\"><page name=\"a\"/><g><page "
                      "name=\"deep\"/></g><other name=\"o\"/></project>"
                      "<project projectID=\"2\"><page name=\"z\"/></project></A>")
        << false << "1" << QStringList{"a||"};
    // Truncated XML, non-XML bytes and empty input all throw ECorvaneError.
    QTest::newRow("malformed") << QByteArray("<Axure><project projectID=\"p\"><page name=\"a\"/>")
                               << true << "" << QStringList{};
    QTest::newRow("not XML") << QByteArray("PK\x03\x04 garbage") << true << "" << QStringList{};
    QTest::newRow("empty") << QByteArray() << true << "" << QStringList{};
}

// Project ID and pages are compared even when the read throws; the malformed row expects both
// empty, so a failed read leaves no partial content.
void TestAxureCacheManager::readXmlInfo()
{
    QFETCH(QByteArray, xml);
    QFETCH(bool, throws);
    QFETCH(QString, projectID);
    QFETCH(QStringList, pages);
    TAxureProject project;
    bool threw = false;
    try {
        project.ReadXMLInfo(xml);
    } catch (const ECorvaneError &) {
        threw = true;
    }
    QCOMPARE(threw, throws);
    QCOMPARE(project.ProjectID(), projectID);
    QStringList got;
    for (const TAxurePage *p : project.PageList())
        got.append(p->Name() + '|' + p->FileURL() + '|' + p->DataMD5());
    QCOMPARE(got, pages);
}

void TestAxureCacheManager::cacheFileWrittenForNewEntriesAndAtShutdown()
{
    QTemporaryDir tmp;
    // The "sub" folder does not exist yet; the first write must create it.
    const QString file = tmp.filePath(QStringLiteral("sub/prototype.xml")); // folder made on write
    {
        TAxureCacheManager manager(file);
        QVERIFY(!manager.GetPrototypeByID(QStringLiteral("p1")));
        manager.AddPrototypeHash(QStringLiteral("p1"), QStringLiteral("H1"));
        // A new entry reaches the file at once.
        QCOMPARE(ReadFile(file),
                 QByteArray("<axure>\n  <prototypes>\n    <prototype id=\"p1\" baseHash=\"H1\"/>\n"
                            "  </prototypes>\n</axure>\n"));
        manager.AddPrototypeHash(QStringLiteral("p2"), QStringLiteral("H2"));
        // Updating the known p1 changes memory at once, but the file keeps "H1" until the manager
        // is destroyed, as the next checks show.
        manager.AddPrototypeHash(QStringLiteral("p1"), QStringLiteral("H1b"));
        // An updated base hash is held in memory at once ...
        QCOMPARE(manager.GetPrototypeByID(QStringLiteral("p1"))->BaseHash(), QStringLiteral("H1b"));
        QVERIFY(ReadFile(file).contains("baseHash=\"H1\""));
        // ... and AddPrototype of a known identifier updates without adding.
        manager.Config()->AddPrototype(
            std::make_unique<TAxurePrototype>(QStringLiteral("p2"), QStringLiteral("H2b")));
        QCOMPARE(manager.Config()->PrototypeList().Count(), 2);
    }
    // ... and in the file once the manager is gone.
    TAxureCacheConfig config(file);
    QCOMPARE(config.PrototypeList().Count(), 2);
    QCOMPARE(config.GetPrototypeByID(QStringLiteral("p1"))->BaseHash(), QStringLiteral("H1b"));
    QCOMPARE(config.GetPrototypeByID(QStringLiteral("p2"))->BaseHash(), QStringLiteral("H2b"));
    QCOMPARE(config.PrototypeList().Items(0)->PrototypeID(), QStringLiteral("p1"));
}

void TestAxureCacheManager::cacheFileDamagedOrMissing()
{
    QTemporaryDir tmp;
    const QString file = tmp.filePath(QStringLiteral("prototype.xml"));
    {
        // A missing file gives an empty list and no exception.
        TAxureCacheConfig missing(file);
        QCOMPARE(missing.PrototypeList().Count(), 0);
    }
    // A damaged file: no entries and no exception; the next save replaces it.
    QVERIFY(WriteFile(file, "<axure><prototypes><prototype id=\"a\" baseHash=\"b\"/>"));
    {
        TAxureCacheManager manager(file);
        QCOMPARE(manager.Config()->PrototypeList().Count(), 0);
        manager.AddPrototypeHash(QStringLiteral("x"), QStringLiteral("y"));
    }
    // BOM, other root name, missing attributes.
    QVERIFY(WriteFile(file, "\xEF\xBB\xBF<root><prototypes><prototype id=\"a\"/><prototype "
                            "baseHash=\"h\"/></prototypes></root>"));
    TAxureCacheConfig config(file);
    QCOMPARE(config.PrototypeList().Count(), 2);
    QCOMPARE(config.PrototypeList().Items(0)->BaseHash(), QString());
    QCOMPARE(config.PrototypeList().Items(1)->PrototypeID(), QString());
}

// Asked before a publish: a missing folder is made, a folder that is a plain file fails, and
// the probe leaves nothing behind.
void TestAxureCacheManager::cacheFileWritability()
{
    QTemporaryDir tmp;
    QString error;
    // CheckWritable may create the missing "new" folder, but it must leave that folder empty.
    const TAxureCacheConfig fresh(tmp.filePath(QStringLiteral("new/prototype.xml")));
    QVERIFY2(fresh.CheckWritable(error), qPrintable(error));
    QCOMPARE(QDir(tmp.filePath(QStringLiteral("new")))
                 .entryList(QDir::NoDotAndDotDot | QDir::AllEntries),
             QStringList());

    // A plain file sits where the folder should be, so the check fails with a message and the
    // file's content is left as it was.
    QVERIFY(WriteFile(tmp.filePath(QStringLiteral("plain")), "not a folder"));
    const TAxureCacheConfig blocked(tmp.filePath(QStringLiteral("plain/prototype.xml")));
    QVERIFY(!blocked.CheckWritable(error));
    QVERIFY(!error.isEmpty());
    QCOMPARE(ReadFile(tmp.filePath(QStringLiteral("plain"))), QByteArray("not a folder"));
}

// "loads" is whether a project comes back; "kept" is whether the zip file still exists afterwards.
// An empty info.xml keeps the file, while a missing or malformed info.xml, a non-zip or a cut zip
// deletes it.
void TestAxureCacheManager::loadProjectFromZip_data()
{
    QTest::addColumn<QByteArray>("file");
    QTest::addColumn<bool>("loads");
    QTest::addColumn<bool>("kept");

    TAxureProject project;
    project.SetProjectID(QStringLiteral("p"));
    project.AddPage(QStringLiteral("a"), FileURL(QStringLiteral("a")), Md5('A'));
    // Every archive gets start.html; an empty name means info.xml is left out.
    auto zipWith = [](const QString &name, const QByteArray &data) {
        TZipPackage zip;
        zip.AddEntry(QStringLiteral("start.html"), "<html/>");
        if (!name.isEmpty())
            zip.AddEntry(name, data);
        return zip.Finish();
    };
    QTest::newRow("manifest") << zipWith("info.xml", project.SaveToBytes()) << true << true;
    QTest::newRow("empty info.xml: kept") << zipWith("info.xml", QByteArray()) << false << true;
    QTest::newRow("no info.xml: deleted") << zipWith(QString(), QByteArray()) << false << false;
    QTest::newRow("malformed info.xml: deleted")
        << zipWith("info.xml", "<Axure><project>") << false << false;
    QTest::newRow("not a zip: deleted")
        << QByteArray("this is no zip file at all") << false << false;
    // Keeping only the first 40 bytes leaves an archive that cannot be read.
    QTest::newRow("truncated zip: deleted")
        << zipWith("info.xml", project.SaveToBytes()).left(40) << false << false;
}

// LoadProjectFromZip is static and reads the file at the given path, which here is a temporary
// copy named like an upload package.
void TestAxureCacheManager::loadProjectFromZip()
{
    QFETCH(QByteArray, file);
    QFETCH(bool, loads);
    QFETCH(bool, kept);
    QTemporaryDir tmp;
    const QString path = tmp.filePath(QStringLiteral("p_upload.zip"));
    QVERIFY(WriteFile(path, file));
    const std::unique_ptr<TAxureProject> project = TAxureCacheManager::LoadProjectFromZip(path);
    QCOMPARE(bool(project), loads);
    QCOMPARE(QFile::exists(path), kept);
    if (project) {
        QCOMPARE(project->ProjectID(), QStringLiteral("p"));
        QCOMPARE(PageNames(*project), QStringList{"a"});
    }
}

void TestAxureCacheManager::comparePages()
{
    QTemporaryDir tmp;
    TAxureCacheManager manager(tmp.filePath(QStringLiteral("prototype.xml")));
    // TempProject is the manager's current manifest; ComparePages compares it with the older
    // manifest it is given.
    TAxureProject *now = manager.TempProject();
    now->SetProjectID(QStringLiteral("p"));
    now->AddPage(QStringLiteral("same"), FileURL(QStringLiteral("same")), Md5('1'));
    now->AddPage(QStringLiteral("changed"), FileURL(QStringLiteral("changed")), Md5('2'));
    now->AddPage(QStringLiteral("new"), FileURL(QStringLiteral("new")), Md5('3'));
    now->AddPage(QStringLiteral("renamed"), FileURL(QStringLiteral("renamed")), Md5('4'));

    TAxureProject old;
    old.SetProjectID(QStringLiteral("p"));
    old.AddPage(QStringLiteral("gone"), FileURL(QStringLiteral("gone")), Md5('5'));
    old.AddPage(QStringLiteral("changed"), FileURL(QStringLiteral("changed")), Md5('9'));
    old.AddPage(QStringLiteral("same"), FileURL(QStringLiteral("same")), Md5('1'));
    old.AddPage(QStringLiteral("old name"), FileURL(QStringLiteral("old name")), Md5('4'));

    // add holds pages of the current manifest whose name is new or whose md5 differs, in its
    // order. remove holds old pages whose name no longer appears, in the old order. Matching is by
    // name, so "renamed" and "old name" share an md5 yet still land in add and remove. "same"
    // matches in both name and md5 and is in neither list.
    TAxurePageList add, remove;
    QVERIFY(manager.ComparePages(&old, add, remove));
    QCOMPARE(PageNames(add), (QStringList{"changed", "new", "renamed"}));
    QCOMPARE(PageNames(remove), (QStringList{"gone", "old name"}));
    // The lists hold the manifests' own pages.
    QCOMPARE(add.first(), now->PageList().Items(1));
    QCOMPARE(remove.first(), old.PageList().Items(0));

    // Nothing changed: true with two empty lists.
    TAxureProject copy;
    // A copy read from the saved bytes has the same ID and pages, so nothing differs.
    copy.ReadXMLInfo(now->SaveToBytes());
    add.clear();
    remove.clear();
    QVERIFY(manager.ComparePages(&copy, add, remove));
    QVERIFY(add.isEmpty() && remove.isEmpty());

    // A manifest of another prototype cannot be compared.
    old.SetProjectID(QStringLiteral("other"));
    QVERIFY(!manager.ComparePages(&old, add, remove));
    QVERIFY(add.isEmpty() && remove.isEmpty());
}

// A patch is compared with the base only when that base belongs to the full package whose
// digest the service confirmed last: another temporary folder may have published since.
void TestAxureCacheManager::checkPageList_data()
{
    QTest::addColumn<QString>("base");      // "-": no base file; "inside": the package's own
                                            // manifest only; "old": a base file without a
                                            // digest; else a base file with this digest
    QTest::addColumn<QString>("confirmed"); // "package": the package's digest
    QTest::addColumn<bool>("comparable");
    // Digests are matched without regard to case ("a" against "A"). A base without a digest is
    // judged like the package's own manifest: it is comparable only when the package's digest is
    // the one confirmed.
    QTest::newRow("manifest inside, its package confirmed") << "inside"
                                                            << "package" << true;
    QTest::newRow("manifest inside, another package confirmed") << "inside"
                                                                << "B" << false;
    QTest::newRow("base of the confirmed package") << "A"
                                                   << "A" << true;
    QTest::newRow("digest in another case") << "a"
                                            << "A" << true;
    QTest::newRow("base of another package") << "A"
                                             << "B" << false;
    QTest::newRow("nothing confirmed") << "A"
                                       << "" << false;
    QTest::newRow("earlier version's base, its package confirmed") << "old"
                                                                   << "package" << true;
    QTest::newRow("earlier version's base, another confirmed") << "old"
                                                               << "B" << false;
}

void TestAxureCacheManager::checkPageList()
{
    QFETCH(QString, base);
    QFETCH(QString, confirmed);
    QFETCH(bool, comparable);
    QTemporaryDir tmp;
    TAxureCacheManager manager(tmp.filePath(QStringLiteral("prototype.xml")));
    const QString id = QStringLiteral("check-page-list");
    // These paths depend only on the identifier, not on the temporary folder, so leftovers from an
    // earlier run are removed first.
    const QString path = GetUploadZipFile(id);
    QFile::remove(path);
    QFile::remove(GetBaseManifestFile(id));
    manager.TempProject()->SetProjectID(id);
    manager.TempProject()->AddPage(QStringLiteral("a"), FileURL(QStringLiteral("a")), Md5('1'));
    TAxurePageList add, remove;
    // Before any full package exists, CheckPageList returns false and finds nothing to compare.
    QVERIFY(!manager.CheckPageList(id, QStringLiteral("A"), add, remove)); // no full package

    TAxureProject old;
    old.SetProjectID(id);
    old.AddPage(QStringLiteral("b"), FileURL(QStringLiteral("b")), Md5('2'));
    // The full package holds only info.xml, with page "b", so the expected result is add "a" and
    // remove "b".
    TZipPackage zip;
    zip.AddEntry(QStringLiteral("info.xml"), old.SaveToBytes());
    const QByteArray package = zip.Finish();
    QVERIFY(WriteFile(path, package));
    // Every row except "inside" also writes a base file beside the package; the "old" row writes
    // it with an empty base hash.
    if (base != QLatin1String("inside")) {
        old.SetBaseHash(base == QLatin1String("old") ? QString() : base);
        QVERIFY(WriteFile(GetBaseManifestFile(id), old.SaveToBytes()));
    }
    // "package" stands for the upper-case hex MD5 of the package bytes, computed the way the test
    // expects the manager to compare digests.
    if (confirmed == QLatin1String("package"))
        confirmed = QString::fromLatin1(
            QCryptographicHash::hash(package, QCryptographicHash::Md5).toHex().toUpper());

    QCOMPARE(manager.CheckPageList(id, confirmed, add, remove), comparable);
    if (comparable) {
        QCOMPARE(PageNames(add), QStringList{"a"});
        QCOMPARE(PageNames(remove), QStringList{"b"}); // still valid: the manager keeps it
    } else {
        QVERIFY(add.isEmpty() && remove.isEmpty());
    }
    QVERIFY(QFile::exists(path)); // a base of another package is no reason to delete anything

    // Stored for another prototype identifier: not comparable, the package stays.
    add.clear();
    remove.clear();
    // Once the temporary manifest's ID no longer matches the identifier, no comparison is made.
    manager.TempProject()->SetProjectID(QStringLiteral("someone else"));
    QVERIFY(!manager.CheckPageList(id, confirmed, add, remove));
    QVERIFY(QFile::exists(path));
    QFile::remove(path);
    QFile::remove(GetBaseManifestFile(id));
}

// Which manifest a patch is compared with: the confirmed base beside the full package, or the
// one inside a package written before that file existed.
void TestAxureCacheManager::baseManifest_data()
{
    QTest::addColumn<QString>("inside"); // pages of the package's "info.xml"
    QTest::addColumn<QString>("beside"); // pages of the base file; "-" none, "" empty
    QTest::addColumn<bool>("mayDelete");
    QTest::addColumn<QString>("compared"); // pages of the manifest compared; "-" none
    QTest::addColumn<bool>("kept");        // the package and base file are still there
    // A base file beside the package wins over the manifest inside it. An empty base file means no
    // upload was confirmed, so nothing is compared but both files stay. An unreadable base, when
    // deletion is allowed, removes both the package and the base file, and with mayDelete false no
    // file changes.
    QTest::newRow("old package, manifest inside") << "a,b"
                                                  << "-" << true << "a,b" << true;
    QTest::newRow("the confirmed base wins") << "a,b,c"
                                             << "a" << true << "a" << true;
    QTest::newRow("empty base: no confirmed upload") << "a,b"
                                                     << "" << true << "-" << true;
    QTest::newRow("unreadable base is dropped") << "a"
                                                << "<broken" << true << "-" << false;
    QTest::newRow("a dry run changes no file") << "a"
                                               << "<broken" << false << "-" << true;
}

void TestAxureCacheManager::baseManifest()
{
    QFETCH(QString, inside);
    QFETCH(QString, beside);
    QFETCH(bool, mayDelete);
    QFETCH(QString, compared);
    QFETCH(bool, kept);
    const QString id = QStringLiteral("base-manifest");
    // Builds a manifest with the comma-separated pages; an empty string gives a project with no
    // pages.
    const auto manifest = [&id](const QString &APages) {
        TAxureProject project;
        project.SetProjectID(id);
        for (const QString &page : APages.split(QLatin1Char(','), Qt::SkipEmptyParts))
            project.AddPage(page, FileURL(page), Md5('1'));
        return project.SaveToBytes();
    };
    TZipPackage zip;
    zip.AddEntry(QStringLiteral("info.xml"), manifest(inside));
    QVERIFY(WriteFile(GetUploadZipFile(id), zip.Finish()));
    QFile::remove(GetBaseManifestFile(id));
    // For "beside": "-" writes no file, text starting with "<" is written as it stands, "" writes
    // an empty file, and anything else becomes a manifest.
    if (beside != QLatin1String("-"))
        QVERIFY(WriteFile(GetBaseManifestFile(id), beside.startsWith(QLatin1Char('<'))
                                                       ? beside.toUtf8()
                                                   : beside.isEmpty() ? QByteArray()
                                                                      : manifest(beside)));

    // LoadBaseManifest returns a null pointer when there is nothing to compare, and with mayDelete
    // it may remove the package and base file.
    const auto base = TAxureCacheManager::LoadBaseManifest(id, mayDelete);
    if (compared == QLatin1String("-")) {
        QVERIFY(!base);
    } else {
        QVERIFY(base);
        QCOMPARE(PageNames(*base).join(QLatin1Char(',')), compared);
    }
    QCOMPARE(QFile::exists(GetUploadZipFile(id)), kept);
    // The base file must exist exactly when the files were kept and one was written for this row.
    QCOMPARE(QFile::exists(GetBaseManifestFile(id)), kept && beside != QLatin1String("-"));

    // A new full package keeps the base as it was, and the package it belongs to, until the
    // service confirms one, which is recorded with the confirmed digest.
    if (kept) {
        // None of the manifests written here sets a base hash, yet "before" must carry the
        // package's upper-case MD5, so loading fills in the package digest when none is stored.
        // KeepBaseManifest must not change pages or digest.
        const auto before = TAxureCacheManager::LoadBaseManifest(id, false);
        TAxureCacheManager::KeepBaseManifest(id);
        const auto after = TAxureCacheManager::LoadBaseManifest(id, false);
        QCOMPARE(bool(after), bool(before));
        if (before) {
            QCOMPARE(PageNames(*after), PageNames(*before));
            QCOMPARE(after->BaseHash(), before->BaseHash());
            QCOMPARE(before->BaseHash(),
                     QString::fromLatin1(QCryptographicHash::hash(ReadFile(GetUploadZipFile(id)),
                                                                  QCryptographicHash::Md5)
                                             .toHex()
                                             .toUpper()));
        }
        // Confirming stores the given manifest with the given digest; a later load, even with
        // deletion allowed, returns exactly that.
        TAxureCacheManager::ConfirmBaseManifest(id, manifest(QStringLiteral("z")),
                                                QStringLiteral("C0FFEE"));
        const auto confirmed = TAxureCacheManager::LoadBaseManifest(id, true);
        QCOMPARE(PageNames(*confirmed), QStringList{"z"});
        QCOMPARE(confirmed->BaseHash(), QStringLiteral("C0FFEE"));
    }
    // The fixed per-identifier files are removed so later runs and other tests start clean.
    QFile::remove(GetUploadZipFile(id));
    QFile::remove(GetBaseManifestFile(id));
}

// A confirmed base that cannot be written leaves no older base behind: the next upload is a
// full one.
void TestAxureCacheManager::confirmedBaseThatCannotBeWritten()
{
    const QString id = QStringLiteral("base-unwritable");
    QVERIFY(WriteFile(GetUploadZipFile(id), "package"));
    QFile::remove(GetBaseManifestFile(id));
    // A folder is made at the base file's path so writing the file must fail.
    QVERIFY(QDir().mkpath(GetBaseManifestFile(id))); // a folder where the file goes
    // The failed write throws, and the package is deleted as well, so no stale base can be used
    // for a patch.
    QVERIFY_THROWS_EXCEPTION(ECorvaneError,
                             TAxureCacheManager::ConfirmBaseManifest(id, "<Axure/>", "A"));
    QVERIFY(!QFile::exists(GetUploadZipFile(id)));
    // rmdir only succeeds on an empty folder, so this also shows nothing was written inside it.
    QVERIFY(QDir().rmdir(GetBaseManifestFile(id)));
}

// The window and the command line each keep the file in memory; neither loses what the other
// wrote.
void TestAxureCacheManager::cacheFileMergesOtherProcesses()
{
    QTemporaryDir tmp;
    const QString file = tmp.filePath(QStringLiteral("prototype.xml"));
    {
        // New entries reach the file at once, so the seed's two entries are on disk when it is
        // destroyed.
        TAxureCacheConfig seed(file);
        seed.AddPrototype(std::make_unique<TAxurePrototype>(QStringLiteral("shared"), "H0"));
        seed.AddPrototype(std::make_unique<TAxurePrototype>(QStringLiteral("mine"), "M0"));
    }
    // The window loads before the command line writes, so its memory holds only the seed's
    // entries.
    auto window = std::make_unique<TAxureCacheConfig>(file);
    {
        TAxureCacheConfig cli(file);
        cli.AddPrototype(std::make_unique<TAxurePrototype>(QStringLiteral("cli-new"), "C1"));
        cli.AddPrototype(std::make_unique<TAxurePrototype>(QStringLiteral("shared"), "H1"));
    } // written: cli-new at once, shared when it ends
    // "mine" is an update and is held in memory; "win-new" is new and is written at once. That
    // write merges in what the command line stored, which is why "shared" then reads "H1" in the
    // window.
    window->AddPrototype(std::make_unique<TAxurePrototype>(QStringLiteral("mine"), "M1"));
    window->AddPrototype(std::make_unique<TAxurePrototype>(QStringLiteral("win-new"), "W1"));
    // The window's own write took in what the command line wrote.
    QCOMPARE(window->GetPrototypeByID(QStringLiteral("shared"))->BaseHash(), QStringLiteral("H1"));
    // Destroying the window writes its held update "M1"; the file must then hold all four entries
    // with the latest hashes.
    window.reset();

    // FromXml parses the bytes into a list; the entries are sorted because the test does not check
    // their order.
    TObjectList<TAxurePrototype> list;
    TAxureCacheConfig::FromXml(ReadFile(file), list);
    QStringList entries;
    for (const TAxurePrototype *item : list)
        entries.append(item->PrototypeID() + QLatin1Char('=') + item->BaseHash());
    entries.sort();
    QCOMPARE(entries, (QStringList{"cli-new=C1", "mine=M1", "shared=H1", "win-new=W1"}));
}

// A user folder with characters beyond ASCII: packages are written, read and replaced there.
void TestAxureCacheManager::packagesInAFolderOfAnyName()
{
    QTemporaryDir tmp;
    const QString folder = tmp.filePath(QStringLiteral(u"用户 Ärger"));
    QVERIFY(QDir().mkpath(folder));
    // Both the folder and the file name hold non-ASCII characters, so every file open goes through
    // Unicode paths.
    const QString path = folder + QStringLiteral(u"/原型_upload.zip");
    TZipPackage zip(folder);
    zip.AddEntry(QStringLiteral("info.xml"), "<Axure/>");
    zip.AddEntry(QStringLiteral(u"页面.html"), "page");
    zip.FinishToFile(path);
    // value_or("?") turns a missing entry into a value that fails the comparison instead of
    // leaving an empty optional.
    QCOMPARE(TZipPackage::ReadEntryFromFile(path, QStringLiteral(u"页面.html")).value_or("?"),
             QByteArray("page"));
    // The entry is replaced in the file on disk, then read back from that same file.
    TZipPackage::ReplaceEntryInFile(path, QStringLiteral("info.xml"), "<Axure></Axure>");
    QCOMPARE(TZipPackage::ReadEntryFromFile(path, QStringLiteral("info.xml")).value_or("?"),
             QByteArray("<Axure></Axure>"));
}

void TestAxureCacheManager::zipEntriesReplacedDeflatedUtf8()
{
    TZipPackage zip;
    zip.AddEntry(QStringLiteral("start.html"), "first");
    zip.AddEntry(QStringLiteral(u"images/首页/u1.svg"), QByteArray(5000, 'x'));
    zip.AddEntry(QStringLiteral("empty.js"), QByteArray());
    // Already-compressed image formats go in as stored Deflate blocks: still method 8.
    zip.AddEntry(QStringLiteral("images/photo.PNG"), QByteArray(300, 'p'));
    // Adding "start.html" again replaces its data but keeps its first position, so the count stays
    // at 4.
    zip.AddEntry(QStringLiteral("start.html"), "second");
    QCOMPARE(zip.Count(), 4);
    const QByteArray bytes = zip.Finish();

    // CentralDirectory parses the archive's central directory records, giving each entry's name,
    // method and flags.
    const QList<TZipCentralEntry> central = CentralDirectory(bytes);
    QCOMPARE(central.size(), 4);
    QStringList names;
    for (const TZipCentralEntry &e : central) {
        names.append(QString::fromUtf8(e.Name));
        // Every entry uses method 8 (Deflate), including the empty file and the PNG.
        QCOMPARE(e.Method, quint16(8));
    }
    QCOMPARE(names, (QStringList{"start.html", QStringLiteral(u"images/首页/u1.svg"), "empty.js",
                                 "images/photo.PNG"}));
    // Bit 0x0800 of the general purpose flags marks a UTF-8 name; the check uses the entry whose
    // name is not ASCII.
    QVERIFY(central[1].Flags & 0x0800); // UTF-8 name flag
    const QMap<QString, QByteArray> entries = TZipPackage::ReadAllEntries(bytes);
    QCOMPARE(entries.value("start.html"), QByteArray("second"));
    QCOMPARE(entries.value(QStringLiteral(u"images/首页/u1.svg")), QByteArray(5000, 'x'));
    QCOMPARE(entries.value("empty.js"), QByteArray(""));
    QCOMPARE(entries.value("images/photo.PNG"), QByteArray(300, 'p'));
    // Stored raw, the 5000 and 300 repeated bytes alone would exceed 5300 bytes; under 1400 shows
    // the text really was compressed.
    QVERIFY(bytes.size() < 1400); // the text compressed

    // A package without entries is still a valid zip.
    TZipPackage none;
    // Finishing with no entries must still give bytes that ReadEntryNames accepts, with an empty
    // list as the result.
    QCOMPARE(TZipPackage::ReadEntryNames(none.Finish()), QStringList());
}

// A package larger than one part archive: entries stay in the order first stored, a name
// stored again in a later part keeps its place with the later data, and only the central
// directory and one entry are read to get that entry from the file.
void TestAxureCacheManager::zipSpansSeveralParts()
{
    // Also with the parts merged in pairs first (as for a site of many gigabytes).
    for (const int maxOpen : {256, 2}) {
        // SetMaxOpenParts is static and outlives this test, so it is set back to 256 at the end.
        TZipPackage::SetMaxOpenParts(maxOpen);
        QTemporaryDir tmp;
        // Each entry is a fifth of PartBytes, so the 14 entries hold 2.8 parts' worth of raw data.
        const qint64 each = TZipPackage::PartBytes() / 5;
        QStringList expected;
        {
            TZipPackage zip(tmp.path());
            for (int i = 0; i < 14; ++i) {
                // Odd indexes get "u.png" and even ones "data.js", mixing image and text names
                // across the parts.
                const QString name =
                    QStringLiteral("files/p%1/%2")
                        .arg(i)
                        .arg(i % 2 ? QStringLiteral("u.png") : QStringLiteral("data.js"));
                // Each entry is its index followed by a letter; e.g. entry 13 is "13" then "each"
                // copies of 'n' ('a' + 13).
                QByteArray data(qsizetype(each), char('a' + i));
                data.prepend(QByteArray::number(i));
                zip.AddEntry(name, data);
                expected.append(name);
            }
            // Storing expected[1] again adds no name, so EntryNames still equals "expected", with
            // info.xml last.
            zip.AddEntry(expected[1], "replaced in a later part");
            zip.AddEntry(QStringLiteral("info.xml"), "manifest");
            expected.append(QStringLiteral("info.xml"));
            QCOMPARE(zip.EntryNames(), expected);
            zip.FinishToFile(tmp.filePath("package.zip"));
        }
        // The part archives are deleted with the package.
        QCOMPARE(QDir(tmp.path()).entryList(QDir::AllEntries | QDir::NoDotAndDotDot),
                 QStringList{"package.zip"});
        const QByteArray bytes = ReadFile(tmp.filePath("package.zip"));
        QCOMPARE(TZipPackage::ReadEntryNames(bytes), expected);
        for (const TZipCentralEntry &e : CentralDirectory(bytes))
            QCOMPARE(e.Method, quint16(8));
        const QMap<QString, QByteArray> entries = TZipPackage::ReadAllEntries(bytes);
        QCOMPARE(entries.value(expected[1]), QByteArray("replaced in a later part"));
        // Rebuilds entry 13 the same way it was written, to check the data of the last entry
        // stored in the parts.
        QByteArray last(qsizetype(each), 'n');
        last.prepend("13");
        QCOMPARE(entries.value(expected[13]), last);
        QCOMPARE(
            TZipPackage::ReadEntryFromFile(tmp.filePath("package.zip"), "info.xml").value_or(""),
            QByteArray("manifest"));
        // A name not in the archive gives an empty optional, not an exception.
        QVERIFY(!TZipPackage::ReadEntryFromFile(tmp.filePath("package.zip"), "none").has_value());
    }
    // Restores the default limit, the same value as the first pass of the loop.
    TZipPackage::SetMaxOpenParts(256);
}

void TestAxureCacheManager::zipReplaceEntryInFile()
{
    QTemporaryDir tmp;
    const QString path = tmp.filePath(QStringLiteral(u"原型_upload.zip"));
    TZipPackage zip;
    zip.AddEntry(QStringLiteral("info.xml"), "old manifest");
    zip.AddEntry(QStringLiteral(u"首页.html"), "page");
    QVERIFY(WriteFile(path, zip.Finish()));

    // Replacing one entry keeps the other entry unchanged, and every entry stays
    // Deflate-compressed.
    TZipPackage::ReplaceEntryInFile(path, QStringLiteral("info.xml"), "new manifest");
    const QByteArray bytes = ReadFile(path);
    const QMap<QString, QByteArray> entries = TZipPackage::ReadAllEntries(bytes);
    QCOMPARE(entries.size(), 2);
    QCOMPARE(entries.value("info.xml"), QByteArray("new manifest"));
    QCOMPARE(entries.value(QStringLiteral(u"首页.html")), QByteArray("page"));
    for (const TZipCentralEntry &e : CentralDirectory(bytes))
        QCOMPARE(e.Method, quint16(8));

    // Replacing an entry in a file that does not exist throws ECorvaneError.
    QVERIFY_THROWS_EXCEPTION(ECorvaneError, TZipPackage::ReplaceEntryInFile(
                                                tmp.filePath("missing.zip"), "info.xml", "x"));
}

// Runs the suite with a non-GUI application object, since no test needs widgets.
QTEST_GUILESS_MAIN(TestAxureCacheManager)
#include "TestAxureCacheManager.moc"
