/*
 * Checks TProperties, a store of name=value entries read from bytes or files and saved back. Each
 * test loads text and compares the ordered name/value pairs, read through GetCount and GetItem,
 * with an expected list. The table rows fix how lines are split, trimmed and skipped. A byte-order
 * mark selects the encoding. A save-then-load round trip fixes the file layout and shows that
 * loading adds to the entries already held.
 */
#include "Corvane/Error.h"
#include "Corvane/Properties.h"

#include <QBuffer>
#include <QTemporaryDir>
#include <QTest>

using Pairs = QList<QPair<QString, QString>>;

// Lists the entries in index order, so each comparison checks order as well as content.
static Pairs ItemsOf(const TProperties &p)
{
    Pairs result;
    for (int i = 0; i < p.GetCount(); ++i)
        result.append({p.GetItem(i).Name, p.GetItem(i).Value});
    return result;
}

class TestProperties : public QObject
{
    Q_OBJECT
private slots:
    void lines_data()
    {
        QTest::addColumn<QByteArray>("content");
        QTest::addColumn<Pairs>("expected");
        // Only the first = splits the line, and blanks around name and value are trimmed.
        QTest::newRow("first = splits") << QByteArray("a = b = c") << Pairs{{"a", "b = c"}};
        QTest::newRow("comment") << QByteArray(";a=b") << Pairs{};
        // A ; starts a comment only in the first column; after a leading blank it becomes part of
        // the key.
        QTest::newRow("blank before ;") << QByteArray(" ;a=b") << Pairs{{";a", "b"}};
        // A line whose key is empty is dropped, while an empty value is kept.
        QTest::newRow("empty key") << QByteArray("=x") << Pairs{};
        QTest::newRow("empty value") << QByteArray("k=") << Pairs{{"k", ""}};
        QTest::newRow("no =") << QByteArray("just text\nk=v") << Pairs{{"k", "v"}};
        // Trimming removes tabs, blanks, CR and other control bytes such as 0x01 from both ends.
        QTest::newRow("controls trimmed") << QByteArray("\t k \x01= v\t \r\n") << Pairs{{"k", "v"}};
        QTest::newRow("mixed line ends") << QByteArray("a=1\rb=2\nc=3\r\nd=4")
                                         << Pairs{{"a", "1"}, {"b", "2"}, {"c", "3"}, {"d", "4"}};
        // A repeated key overwrites the value in its first position.
        QTest::newRow("repeat keeps place")
            << QByteArray("a=1\nb=2\na=3") << Pairs{{"a", "3"}, {"b", "2"}};
        QTest::newRow("case-sensitive keys")
            << QByteArray("Key=1\nkey=2") << Pairs{{"Key", "1"}, {"key", "2"}};
        QTest::newRow("escapes untouched")
            << QByteArray("m=line\\nnext \\u4E2D") << Pairs{{"m", "line\\nnext \\u4E2D"}};
        QTest::newRow("utf-8") << QByteArray("UploadFailed=上传失败")
                               << Pairs{{"UploadFailed", "上传失败"}};
        QTest::newRow("empty") << QByteArray() << Pairs{};
    }
    void lines()
    {
        QFETCH(QByteArray, content);
        QFETCH(Pairs, expected);
        TProperties p;
        p.LoadFromBytes(content);
        QCOMPARE(ItemsOf(p), expected);
    }

    void byteOrderMarks()
    {
        const QString text = QStringLiteral("LoginTitle=登录\r\nOK=确定\r\n");
        TProperties plain, utf8, utf16;
        plain.LoadFromBytes(text.toUtf8());
        // Plain UTF-8, UTF-8 after its byte-order mark, and UTF-16LE after FF FE must all read the
        // same, so the mark is consumed rather than left in the first key.
        utf8.LoadFromBytes(QByteArray("\xEF\xBB\xBF") + text.toUtf8());
        QByteArray le("\xFF\xFE");
        // Builds UTF-16LE by hand, low byte first; the text needs no surrogates.
        for (QChar c : text)
            le.append(char(c.unicode() & 0xFF)).append(char(c.unicode() >> 8));
        utf16.LoadFromBytes(le);
        const Pairs expected{{"LoginTitle", "登录"}, {"OK", "确定"}};
        QCOMPARE(ItemsOf(plain), expected);
        QCOMPARE(ItemsOf(utf8), expected);
        QCOMPARE(ItemsOf(utf16), expected);

        TProperties latin;
        // Without a byte-order mark the default encoding decides, so the single byte E9 reads as
        // é.
        latin.SetDefaultEncoding(QStringConverter::Latin1);
        latin.LoadFromBytes("k=\xE9");
        QCOMPARE(latin.GetProperty(QStringLiteral("k")), QStringLiteral("é"));
    }

    void writeAndReadBack()
    {
        QTemporaryDir tmp;
        const QString file = tmp.path() + QStringLiteral("/language.ini");
        TProperties out;
        out.SetProperty(QStringLiteral("zeta"), QStringLiteral("1"));
        out.SetProperty(QStringLiteral("alpha"), QStringLiteral("中 文"));
        out.SetProperty(QStringLiteral("zeta"), QStringLiteral("2"));
        out.SaveToFile(file);

        QFile f(file);
        QVERIFY(f.open(QIODevice::ReadOnly));
        // The file is UTF-8 with no byte-order mark, one entry per CRLF-ended line, in insertion
        // order; the second zeta kept its place.
        QCOMPARE(f.readAll(),
                 QByteArray("zeta=2\r\nalpha=") + QStringLiteral("中 文").toUtf8() + "\r\n");

        TProperties in;
        in.SetProperty(QStringLiteral("kept"), QStringLiteral("x"));
        in.LoadFromFile(file); // adds to what is held
        QCOMPARE(ItemsOf(in), (Pairs{{"kept", "x"}, {"zeta", "2"}, {"alpha", "中 文"}}));
        QCOMPARE(in.GetProperty(QStringLiteral("missing"), QStringLiteral("dflt")),
                 QStringLiteral("dflt"));
        in.Clear();
        QCOMPARE(in.GetCount(), 0);
        QVERIFY(!in.HasProperty(QStringLiteral("zeta")));
    }

    void missingFileRaises()
    {
        TProperties p;
        // Both loading and saving raise EFOpenError when the folder does not exist.
        QVERIFY_THROWS_EXCEPTION(EFOpenError, p.LoadFromFile(QStringLiteral("/nonexistent/x.ini")));
        QVERIFY_THROWS_EXCEPTION(EFOpenError, p.SaveToFile(QStringLiteral("/nonexistent/x.ini")));
    }
};

QTEST_GUILESS_MAIN(TestProperties)
#include "TestProperties.moc"
