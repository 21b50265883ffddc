/*
 * Tests TJsonSerializer on TSample, whose DescribeClass registers scalars, an enum, an embedded
 * and an optional child, a list of owned objects, scalar lists and getter/setter properties. The
 * serializer builds a member map from those TClassBuilder calls, and mappingOrder inspects that
 * map directly. Writing yields compact ASCII JSON with members in map order, checked byte for
 * byte. A read is checked by writing the result again and comparing it with an expected document,
 * so kFresh and Fresh describe whole objects. readFails lists the documents that must raise
 * ECorvaneError.
 */
#include "Corvane/Serial/SerialJson.h"

#include <QtTest>

namespace SampleEnums
{
// Q_NAMESPACE with Q_ENUM_NS gives TColor meta-object data, and the expected documents show the
// enum written by its enumerator names.
Q_NAMESPACE
enum class TColor { clRed, clGreen, clBlue };
Q_ENUM_NS(TColor)
} // namespace SampleEnums
using SampleEnums::TColor;

class TChild
{
public:
    QString Name;
    static void DescribeClass(TClassBuilder<TChild> &B)
    {
        B.Field(QStringLiteral("Name"), &TChild::Name);
    }
};

class TItem
{
public:
    QString Key;
    qint32 Size = 0;
    static void DescribeClass(TClassBuilder<TItem> &B)
    {
        B.Field(QStringLiteral("Key"), &TItem::Key).Field(QStringLiteral("Size"), &TItem::Size);
    }
};

// Maps to a JSON array of TItem objects; mappingOrder sees it as a list node whose items are named
// "item".
class TItems : public TObjectList<TItem>
{
};

// Every kind of member the serializer knows. The constructor leaves one item in Items so
// that reading shows the list is cleared first.
class TSample
{
public:
    TSample()
    {
        auto item = std::make_unique<TItem>();
        item->Key = QStringLiteral("default");
        Items.Add(std::move(item));
    }

    QString Text;
    qint32 Number = 0;
    qint64 Big = 0;
    double Ratio = 0;
    bool Flag = false;
    TColor Color = TColor::clRed;
    TChild Inline;
    // Null by default; the expected documents leave Optional out while it is null and write it
    // once it is set.
    std::unique_ptr<TChild> Optional;
    TItems Items;
    QStringList Tags;
    QList<qint32> Numbers;

    QString Title() const { return FTitle; }
    void SetTitle(const QString &AValue) { FTitle = AValue; }
    // Has only a getter; the member map and every expected document leave it out.
    QString Computed() const { return QStringLiteral("never written"); }

    static void DescribeClass(TClassBuilder<TSample> &B)
    {
        // Properties are registered first here on purpose: fields still come first.
        B.Property(QStringLiteral("Title"), &TSample::Title, &TSample::SetTitle)
            .Property(QStringLiteral("Computed"), &TSample::Computed)
            .Field(QStringLiteral("Text"), &TSample::Text)
            .Field(QStringLiteral("Number"), &TSample::Number)
            .Field(QStringLiteral("Big"), &TSample::Big)
            .Field(QStringLiteral("Ratio"), &TSample::Ratio)
            .Field(QStringLiteral("Flag"), &TSample::Flag)
            .Field(QStringLiteral("Color"), &TSample::Color)
            .Field(QStringLiteral("Inline"), &TSample::Inline)
            .Field(QStringLiteral("Optional"), &TSample::Optional)
            .Field(QStringLiteral("Items"), &TSample::Items)
            .Field(QStringLiteral("Tags"), &TSample::Tags)
            .Field(QStringLiteral("Numbers"), &TSample::Numbers);
    }

private:
    QString FTitle;
};

// JSON text written with ' for " (moc misreads raw string literals in test bodies).
static QByteArray J(const char *AText)
{
    return QByteArray(AText).replace('\'', '"');
}

// The document of a fresh TSample.
static const QByteArray kFresh = J(
    "{'Text':'','Number':0,'Big':0,'Ratio':0.0,'Flag':'False','Color':'clRed','Inline':{'Name':''},"
    "'Items':[{'Key':'default','Size':0}],'Tags':[],'Numbers':[],'Title':''}");

// kFresh with each (from, to) pair of J texts replaced.
static QByteArray Fresh(std::initializer_list<std::pair<const char *, const char *>> AChanges)
{
    // QByteArray::replace changes every occurrence, and a from text that does not occur leaves the
    // document unchanged.
    QByteArray text = kFresh;
    for (const auto &[from, to] : AChanges)
        text.replace(J(from), J(to));
    return text;
}

class TestSerialJson : public QObject
{
    Q_OBJECT

private:
    static QByteArray Write(const TSample &ASample)
    {
        return TJsonSerializer<TSample>().Serialize(ASample);
    }

private slots:
    void mappingOrder()
    {
        TJsonSerializer<TSample> serializer;
        // The root node stands for TSample itself, so it has no member and takes the class name.
        const TMemberMap &root = serializer.MemberMap().Map;
        QStringList names;
        for (const TMemberMap &m : root.List)
            names << m.NodeName;
        // Fields come first in registration order, then Title; Computed, which has no setter, is
        // absent.
        QCOMPARE(names.join(','),
                 QStringLiteral(
                     "Text,Number,Big,Ratio,Flag,Color,Inline,Optional,Items,Tags,Numbers,Title"));
        QCOMPARE(root.Member, nullptr);
        QCOMPARE(root.NodeName, QStringLiteral("TSample"));
        // Index 8 is Items in the order above; its two children are Key and Size from
        // TItem::DescribeClass.
        const TMemberMap &items = root.List[8];
        QVERIFY(items.isList);
        QCOMPARE(items.ItemNodeName, QStringLiteral("item"));
        QCOMPARE(items.List.size(), size_t(2));
    }

    void write_data()
    {
        QTest::addColumn<int>("variant");
        QTest::addColumn<QByteArray>("expected");
        QTest::newRow("fresh object, empty reference left out") << 0 << kFresh;
        // Covers escaped quote and backslash, a negative value, 2^53+1 written exactly as a 64-bit
        // integer, a fraction, and the Boolean and the enum as quoted names.
        QTest::newRow("values, set reference, lists")
            << 1
            << J("{'Text':'a\\'b\\\\c','Number':-7,'Big':9007199254740993,'Ratio':0.5,'Flag':'True'"
                 ","
                 "'Color':'clBlue','Inline':{'Name':'in'},'Optional':{'Name':''},"
                 "'Items':[{'Key':'k1','Size':1},{'Key':'k2','Size':2}],'Tags':['x','y'],'Numbers':"
                 "[3,-4],'Title':'t'}");
        QTest::newRow("non-ASCII and control characters as \\u")
            << 2
            << J("{'Text':'\\u00e9\\u4e2d\\ud83d\\ude00\\u0001','Number':0,'Big':0,'Ratio':0.0,'"
                 "Flag':'False','Color':'clRed',"
                 "'Inline':{'Name':''},'Items':[],'Tags':[],'Numbers':[],'Title':'\\u00fc'}");
    }

    void write()
    {
        QFETCH(int, variant);
        QFETCH(QByteArray, expected);
        TSample sample;
        if (variant == 1) {
            sample.Text = QStringLiteral("a\"b\\c");
            sample.Number = -7;
            sample.Big = 9007199254740993LL;
            sample.Ratio = 0.5;
            sample.Flag = true;
            sample.Color = TColor::clBlue;
            sample.Inline.Name = QStringLiteral("in");
            sample.Optional = std::make_unique<TChild>();
            sample.Items.Clear();
            for (int i = 1; i <= 2; ++i) {
                auto item = std::make_unique<TItem>();
                item->Key = QStringLiteral("k%1").arg(i);
                item->Size = i;
                sample.Items.Add(std::move(item));
            }
            sample.Tags = {QStringLiteral("x"), QStringLiteral("y")};
            sample.Numbers = {3, -4};
            sample.SetTitle(QStringLiteral("t"));
        } else if (variant == 2) {
            sample.Text = QString::fromUtf8("\u00e9\u4e2d\U0001F600\x01");
            sample.Items.Clear();
            sample.SetTitle(QString::fromUtf8("\u00fc"));
        }
        const QByteArray text = Write(sample);
        QCOMPARE(text, expected);
        // The text is ASCII and reads back to the same document.
        for (const char c : text)
            QVERIFY(uchar(c) >= 0x20 && uchar(c) < 0x80);
        // Reading the written text and writing it again must give the same bytes, so every written
        // form is readable.
        QCOMPARE(Write(*TJsonSerializer<TSample>().Deserialize(text)), expected);
    }

    // Documents that differ from the written form but read to the same object.
    void read_data()
    {
        QTest::addColumn<QByteArray>("document");
        QTest::addColumn<QByteArray>("expected");
        // Members absent from the document keep their constructor values, including the default
        // item.
        QTest::newRow("empty object keeps every default") << J("{}") << kFresh;
        // Member order does not matter, unknown members are skipped with their nested values, and
        // white space between tokens is allowed.
        QTest::newRow("other order, unknown members, white space")
            << J(" {\n 'Unknown': {'x': [1, 2]}, 'Number': 5, 'Text': 't', 'Extra': null\n}\n")
            << Fresh({{"'Text':''", "'Text':'t'"}, {"'Number':0", "'Number':5"}});
        QTest::newRow("JSON true") << J("{'Flag':true}") << Fresh({{"'False'", "'True'"}});
        QTest::newRow("JSON false") << J("{'Flag':false}") << kFresh;
        QTest::newRow("names in any letter case")
            << J("{'Flag':'true','Color':'CLGREEN'}")
            << Fresh({{"'False'", "'True'"}, {"clRed", "clGreen"}});
        // A string member takes the text of a number or Boolean: 12 gives "12" and true gives
        // "true".
        QTest::newRow("string member takes the text of any scalar")
            << J("{'Text':12,'Title':true}")
            << Fresh({{"'Text':''", "'Text':'12'"}, {"'Title':''", "'Title':'true'"}});
        // null keeps even the constructor's item, unlike an empty array.
        QTest::newRow("null leaves a member unchanged")
            << J("{'Text':null,'Inline':null,'Items':null}") << kFresh;
        // 2.0 is accepted for an integer because it has no fraction; 1.5 fails in readFails.
        QTest::newRow("whole float for an integer")
            << J("{'Number':2.0}") << Fresh({{"'Number':0", "'Number':2"}});
        // Although Optional's object holds an unknown member, the result is written without
        // Optional, just as for a null pointer.
        QTest::newRow("created object with nothing read stays empty")
            << J("{'Optional':{'Other':1}}") << kFresh;
        QTest::newRow("created object with a member read is kept")
            << J("{'Optional':{'Name':'o'}}")
            << Fresh({{"'Items'", "'Optional':{'Name':'o'},'Items'"}});
        // Items is emptied before reading, so the constructor's item is gone, and members missing
        // from an item keep TItem defaults: Key "" and Size 0.
        QTest::newRow("list replaces the constructor's items")
            << J("{'Items':[{'Key':'a'},{'Size':2},{'Key':'c','Size':3}],'Tags':['t'],'Numbers':[1,"
                 "2,3]}")
            << Fresh({{"[{'Key':'default','Size':0}],'Tags':[],'Numbers':[]",
                       "[{'Key':'a','Size':0},{'Key':'','Size':2},{'Key':'c','Size':3}],'Tags':['t'"
                       "],'Numbers':[1,2,3]"}});
        QTest::newRow("empty array empties the list")
            << J("{'Items':[]}") << Fresh({{"[{'Key':'default','Size':0}]", "[]"}});
        QTest::newRow("read-only scalar property ignored") << J("{'Computed':'x'}") << kFresh;
        // A UTF-8 byte-order mark before the document is skipped.
        QTest::newRow("byte-order mark") << J("\xEF\xBB\xBF{}") << kFresh;
        QTest::newRow("escaped non-ASCII")
            << J("{'Text':'\\u00e9'}") << Fresh({{"'Text':''", "'Text':'\\u00e9'"}});
        QTest::newRow("raw UTF-8")
            << J("{'Text':'\xC3\xA9'}") << Fresh({{"'Text':''", "'Text':'\\u00e9'"}});
    }

    void read()
    {
        QFETCH(QByteArray, document);
        QFETCH(QByteArray, expected);
        std::unique_ptr<TSample> sample;
        // Turns a thrown error into a test failure that shows the error's message.
        try {
            sample = TJsonSerializer<TSample>().Deserialize(document);
        } catch (const ECorvaneError &e) {
            QFAIL(qPrintable(e.Message()));
        }
        QCOMPARE(Write(*sample), expected);
    }

    void readFails_data()
    {
        QTest::addColumn<QByteArray>("document");
        QTest::newRow("empty") << QByteArray();
        QTest::newRow("not JSON") << QByteArray("Team=1");
        QTest::newRow("truncated") << J("{'Text':'abc");
        QTest::newRow("trailing garbage") << J("{'Text':'a'} x");
        // C3 followed by 28 is not a valid UTF-8 sequence, so the read must raise.
        QTest::newRow("invalid UTF-8") << QByteArray("{\"Text\":\"\xC3\x28\"}");
        QTest::newRow("root is an array") << J("[{'Text':'a'}]");
        QTest::newRow("root is a string") << J("'Text'");
        QTest::newRow("array where an object is expected") << J("{'Inline':[]}");
        QTest::newRow("object where an array is expected") << J("{'Items':{}}");
        QTest::newRow("text where a number is expected") << J("{'Number':'5'}");
        QTest::newRow("fraction for an integer") << J("{'Number':1.5}");
        // One past the qint32 maximum, and below it a value beyond the qint64 range.
        QTest::newRow("32-bit overflow") << J("{'Number':2147483648}");
        QTest::newRow("64-bit overflow") << J("{'Big':18446744073709551615}");
        // A Boolean accepts JSON true/false or a name as text, but not a number.
        QTest::newRow("Boolean as a number") << J("{'Flag':1}");
        QTest::newRow("unknown enumeration name") << J("{'Color':'clPink'}");
        QTest::newRow("object for a string") << J("{'Text':{}}");
        QTest::newRow("list item not an object") << J("{'Items':[{'Key':'a'},'b']}");
        QTest::newRow("scalar list item of the wrong type") << J("{'Numbers':[1,'x']}");
        // An error inside an object the reader created must still reach the caller.
        QTest::newRow("error deep inside a created object") << J("{'Optional':{'Name':[]}}");
    }

    void readFails()
    {
        QFETCH(QByteArray, document);
        QVERIFY_THROWS_EXCEPTION(ECorvaneError, TJsonSerializer<TSample>().Deserialize(document));
    }

    void readFromStream()
    {
        QBuffer buffer;
        buffer.setData(J("{'Text':'s'}"));
        buffer.open(QIODevice::ReadOnly);
        // Deserialize also reads from a QIODevice opened for reading.
        QCOMPARE(TJsonSerializer<TSample>().Deserialize(&buffer)->Text, QStringLiteral("s"));
    }
};

QTEST_GUILESS_MAIN(TestSerialJson)
#include "TestSerialJson.moc"
