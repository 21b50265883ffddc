/*
 * Tests TAppOptions. initTestCase points the configuration home at a temporary folder, so
 * GetFileName resolves inside it; cleanup frees the shared object and deletes the file, so the
 * next GetAppOptions loads afresh. The tests check the saved JSON shape and its round trip. They
 * check that a missing, broken or wrongly typed file loads as defaults and is rewritten only by a
 * save, and that a file with unknown or missing members loads its valid members. They check that a
 * failed save leaves existing paths as they were, and how TMapEntity handles keys.
 */
#include "App/AppOptions.h"
#include "support/TestPaths.h"

#include <QtTest>

// JSON text written with ' for " (moc misreads raw string literals in test bodies).
static QByteArray J(const char *AText)
{
    // Every single quote becomes a double quote, so J("{'a':1}") gives {"a":1}; the texts
    // therefore cannot hold a literal '.
    return QByteArray(AText).replace('\'', '"');
}

// The defaults as exact bytes, member order included, because the tests compare the serialized
// text byte for byte.
static const QByteArray kFresh =
    J("{'Team':{'TeamID':''},'Project':{'ProjectID':'','PrototypeID':''},"
      "'BrevinData':{'LastSelectProjectID':[],'PrivateAddress':''},"
      "'Context':{'HasUsed':'False','WindowX':0,'WindowY':0,'PublishOnSave':'False'}}");

class TestAppOptions : public QObject
{
    Q_OBJECT

private:
    // Serves as the configuration home for the whole test case.
    QTemporaryDir FHome;

    static QByteArray ReadFile(const QString &AFileName)
    {
        QFile file(AFileName);
        // The "<missing>" marker lets a comparison tell a missing file apart from an empty one.
        return file.open(QIODevice::ReadOnly) ? file.readAll() : QByteArray("<missing>");
    }
    static void WriteFile(const QString &AFileName, const QByteArray &AContent)
    {
        QDir().mkpath(QFileInfo(AFileName).absolutePath());
        QFile file(AFileName);
        QVERIFY(file.open(QIODevice::WriteOnly | QIODevice::Truncate));
        file.write(AContent);
    }

private slots:
    void initTestCase()
    {
        QVERIFY(FHome.isValid());
        // Set before the first GetFileName; the expected name is BrevinForHW/options.vta under
        // that home, in native separators.
        qputenv(qPrintable(TestPaths::configHomeVariable()), FHome.path().toUtf8());
        QCOMPARE(TAppOptions::GetFileName(),
                 QDir::toNativeSeparators(FHome.path() + "/BrevinForHW/options.vta"));
    }

    void cleanup()
    {
        // The object is freed before the file is removed, so the next GetAppOptions reads from
        // disk instead of reusing the old object.
        FreeAppOptions();
        QFile::remove(TAppOptions::GetFileName());
    }

    // First run: no file; the choices of the run are written at the close, in the
    // described shape, and come back unchanged at the next start.
    void savedFileShape()
    {
        TAppOptions *options = GetAppOptions();
        QCOMPARE(options->ToJSON(), kFresh);
        options->Team()->TeamID = "team-1";
        options->Project()->ProjectID = "p1";
        options->Project()->PrototypeID = "proto-9";
        options->BrevinData()->SetPrivateAddress(
            QString::fromUtf8("https://d\u00e9mo.\u4f8b\u3048/api"));
        options->Context()->WindowX = -12;
        options->Context()->WindowY = 300;
        options->Save();

        const QByteArray expected =
            J("{'Team':{'TeamID':'team-1'},'Project':{'ProjectID':'p1','PrototypeID':'proto-9'},"
              "'BrevinData':{'LastSelectProjectID':[],'PrivateAddress':'https://"
              "d\\u00e9mo.\\u4f8b\\u3048/api'},"
              "'Context':{'HasUsed':'False','WindowX':-12,'WindowY':300,'PublishOnSave':'False'}}");
        QCOMPARE(ReadFile(TAppOptions::GetFileName()), expected);

        // Freeing and loading again proves that the values come back from the file, not from
        // memory.
        FreeAppOptions();
        options = GetAppOptions();
        QCOMPARE(options->BrevinData()->PrivateAddress(),
                 QString::fromUtf8("https://d\u00e9mo.\u4f8b\u3048/api"));
        QCOMPARE(options->Context()->WindowX, -12);
        QCOMPARE(options->Project()->PrototypeID, QStringLiteral("proto-9"));
        QCOMPARE(GetAppOptions(), options); // the same object at every call
        options->Save();
        // Saving the reloaded options unchanged writes exactly the same bytes.
        QCOMPARE(ReadFile(TAppOptions::GetFileName()), expected);
    }

    void load_data()
    {
        QTest::addColumn<bool>("exists");
        QTest::addColumn<QByteArray>("content");
        QTest::addColumn<QByteArray>("expected"); // the options after loading, as JSON

        QTest::newRow("missing file") << false << QByteArray() << kFresh;
        QTest::newRow("empty file") << true << QByteArray() << kFresh;
        QTest::newRow("not JSON") << true << QByteArray("Team=1\r\n") << kFresh;
        // The last 5 bytes are dropped, which leaves JSON that does not parse.
        QTest::newRow("truncated") << true << kFresh.left(kFresh.size() - 5) << kFresh;
        // The valid TeamID 't' is not kept: one wrongly typed member discards the whole file and
        // gives the defaults.
        QTest::newRow("text for an integer")
            << true << J("{'Team':{'TeamID':'t'},'Context':{'WindowX':'12'}}") << kFresh;
        QTest::newRow("unknown Boolean name")
            << true << J("{'Team':{'TeamID':'t'},'Context':{'HasUsed':'Yes'}}") << kFresh;
        QTest::newRow("array for a section")
            << true << J("{'Project':{'ProjectID':'p'},'Team':[]}") << kFresh;
        QTest::newRow("object for a string") << true << J("{'Team':{'TeamID':{}}}") << kFresh;
        // Entries of LastSelectProjectID must be Key/Value objects; a bare string there rejects
        // the file.
        QTest::newRow("pair that is not an object")
            << true << J("{'BrevinData':{'LastSelectProjectID':['a']}}") << kFresh;
        QTest::newRow("root is an array") << true << J("[]") << kFresh;

        // Input order and unknown members such as Version have no effect; the saved order is fixed
        // and unknown members are dropped.
        QTest::newRow("other order and unknown members")
            << true
            << J("{'Context':{'WindowY':2,'Unknown':1,'WindowX':1,'HasUsed':'True'},'Version':3,"
                 "'Team':{'TeamID':'t'}}")
            << J("{'Team':{'TeamID':'t'},'Project':{'ProjectID':'','PrototypeID':''},"
                 "'BrevinData':{'LastSelectProjectID':[],'PrivateAddress':''},"
                 "'Context':{'HasUsed':'True','WindowX':1,'WindowY':2,'PublishOnSave':'False'}}");
        // A missing PublishOnSave falls back to False while the members that are present are kept.
        QTest::newRow("written before publishing on save existed: off")
            << true << J("{'Context':{'HasUsed':'True','WindowX':3,'WindowY':4}}")
            << J("{'Team':{'TeamID':''},'Project':{'ProjectID':'','PrototypeID':''},"
                 "'BrevinData':{'LastSelectProjectID':[],'PrivateAddress':''},"
                 "'Context':{'HasUsed':'True','WindowX':3,'WindowY':4,'PublishOnSave':'False'}}");
        QTest::newRow("publishing on save turned on")
            << true << J("{'Context':{'PublishOnSave':'True'}}")
            << J("{'Team':{'TeamID':''},'Project':{'ProjectID':'','PrototypeID':''},"
                 "'BrevinData':{'LastSelectProjectID':[],'PrivateAddress':''},"
                 "'Context':{'HasUsed':'False','WindowX':0,'WindowY':0,'PublishOnSave':'True'}}");
        // A number given for a text becomes that text ('123'), JSON true becomes 'True', and a
        // pair without Key gets an empty Key.
        QTest::newRow("scalar texts, JSON true, pairs")
            << true
            << J("{'Team':{'TeamID':123},'Context':{'HasUsed':true},"
                 "'BrevinData':{'LastSelectProjectID':[{'Key':'t1','Value':'p1'},{'Value':'p2'}]}}")
            << J("{'Team':{'TeamID':'123'},'Project':{'ProjectID':'','PrototypeID':''},"
                 "'BrevinData':{'LastSelectProjectID':[{'Key':'t1','Value':'p1'},{'Key':'','Value':"
                 "'p2'}],"
                 "'PrivateAddress':''},'Context':{'HasUsed':'True','WindowX':0,'WindowY':0,'"
                 "PublishOnSave':'False'}}");
    }

    void load()
    {
        QFETCH(bool, exists);
        QFETCH(QByteArray, content);
        QFETCH(QByteArray, expected);
        const QString fileName = TAppOptions::GetFileName();
        if (exists)
            WriteFile(fileName, content);

        // The load happens here, at the first GetAppOptions after cleanup freed the object.
        QCOMPARE(GetAppOptions()->ToJSON(), expected);
        // Loading never rewrites the file: a broken one stays until the next save.
        QCOMPARE(ReadFile(fileName), exists ? content : QByteArray("<missing>"));
        // A save replaces whatever was in the file with the normalized shape.
        GetAppOptions()->Save();
        QCOMPARE(ReadFile(fileName), expected);
    }

    void saveFailureIgnored()
    {
        // The folder of the file is taken by a plain file: saving fails quietly.
        QTemporaryDir dir;
        const QString blocker = dir.filePath("blocker");
        WriteFile(blocker, "x");
        // A separate object, not the shared one, so the target path is given explicitly.
        TAppOptions options;
        // A path below a plain file cannot be created: the save answers false and the blocking
        // file keeps its content.
        QVERIFY(!options.SaveToFile(blocker + "/options.vta"));
        QCOMPARE(ReadFile(blocker), QByteArray("x"));

        // An existing options file that cannot be replaced is kept as it was.
        const QString folder = dir.filePath("asfolder");
        QVERIFY(QDir().mkpath(folder + "/inner"));
        // The target is an existing folder: the save answers false and the folder and its contents
        // stay.
        QVERIFY(!options.SaveToFile(folder));
        QVERIFY(QFileInfo(folder + "/inner").isDir());
    }

    void mapEntity()
    {
        TMapEntity map;
        QCOMPARE(map.Get("a"), QString());
        map.Push("a", "1");
        map.Push("A", "2"); // keys are case-sensitive
        QCOMPARE(map.Count(), 2);
        QCOMPARE(map.Get("a"), QStringLiteral("1"));
        QCOMPARE(map.Get("A"), QStringLiteral("2"));

        // Push sets every pair of the key; Get answers the first.
        auto dup = std::make_unique<TMapBean>();
        dup->Key = "a";
        dup->Value = "old";
        map.Add(std::move(dup));
        // The count stays 3 because Push found the key and added no new pair; both a pairs now
        // hold 3, while Items(1) is the A pair.
        map.Push("a", "3");
        QCOMPARE(map.Count(), 3);
        QCOMPARE(map.Items(0)->Value, QStringLiteral("3"));
        QCOMPARE(map.Items(2)->Value, QStringLiteral("3"));

        TBrevinData data;
        data.SetLastSelectProjectID("team", "project");
        QCOMPARE(data.GetLastSelectProjectID("team"), QStringLiteral("project"));
        // The team lookup is case-sensitive as well.
        QCOMPARE(data.GetLastSelectProjectID("Team"), QString());
    }
};

// Runs without a display under a QCoreApplication-based test main.
QTEST_GUILESS_MAIN(TestAppOptions)
#include "TestAppOptions.moc"
