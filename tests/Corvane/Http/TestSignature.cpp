// Request signing: ordering, canonical texts, digest, secret, and signed requests on the wire.

#include "Corvane/Error.h"
#include "Corvane/Http/HttpRequest.h"
#include "Corvane/Http/Signature.h"
#include "support/LocalHttpServer.h"

#include <QCryptographicHash>
#include <QRegularExpression>
#include <QSet>
#include <QTest>
#include <QUrlQuery>

#include <memory>

namespace
{

// Returns the MD5 of the UTF-8 bytes as upper-case hex, giving the tests a reference digest built
// with Qt alone so the signer's output can be checked against it.
QString Md5(const QString &AText)
{
    return QString::fromLatin1(
        QCryptographicHash::hash(AText.toUtf8(), QCryptographicHash::Md5).toHex().toUpper());
}

// "name=value&..." decoded into pairs, in order (form bodies use "+" for a space).
QList<QPair<QString, QString>> Pairs(const std::string &AText)
{
    // QUrlQuery does not read '+' as a space, so it is replaced first; full decoding then lets
    // carried values be compared with the raw values that were sent, in their order on the wire.
    QString text = QString::fromStdString(AText);
    text.replace(QLatin1Char('+'), QLatin1Char(' '));
    return QUrlQuery(text).queryItems(QUrl::FullyDecoded);
}

// Keeps only the names, in carrier order and with any repeats, so the position of the last two
// items can be checked.
QStringList Names(const QList<QPair<QString, QString>> &APairs)
{
    QStringList names;
    for (const auto &pair : APairs)
        names.append(pair.first);
    return names;
}

} // namespace

// Qt Test runs the private slots in declaration order, each _data slot supplying rows to the slot
// of the same name; one local server is shared by every test, and cleanup resets the state that
// would otherwise leak between them.
class TestSignature : public QObject
{
    Q_OBJECT

private slots:
    void initTestCase();
    void cleanup();

    void ordinalOrdering_data();
    void ordinalOrdering();
    void canonicalPairText_data();
    void canonicalPairText();
    void digest_data();
    void digest();
    void secretFromScrambledTable();
    void randomCode();
    void canonicalJsonText_data();
    void canonicalJsonText();
    void answerSignatureCheck();
    void deeplyNestedAnswers();

    void signedRequestsOnTheWire_data();
    void signedRequestsOnTheWire();
    void answerVerificationOnTheWire_data();
    void answerVerificationOnTheWire();

private:
    TLocalHttpServer FServer;
};

void TestSignature::initTestCase()
{
    // Replies with an empty JSON object so every request to /api ends in success; Recorded stores
    // each request so LastRequest can inspect what arrived.
    auto ok = [](const httplib::Request &, httplib::Response &res) {
        res.set_content("{}", "application/json");
    };
    FServer.Server.Get("/api", FServer.Recorded(ok));
    FServer.Server.Post("/api", FServer.Recorded(ok));
    FServer.Server.Put("/api", FServer.Recorded(ok));
    FServer.Server.Delete("/api", FServer.Recorded(ok));
    // Echoes the "body" query parameter back as the response, so a test can choose any answer
    // text, including text that is not JSON.
    FServer.Server.Get("/answer", [](const httplib::Request &req, httplib::Response &res) {
        res.set_content(req.get_param_value("body"), "application/json");
    });
    // A non-positive result from Start fails here, before any test function runs.
    QVERIFY(FServer.Start() > 0);
}

void TestSignature::cleanup()
{
    // Runs after every test function: the secret set by one test must not sign the next, and
    // clearing the recorded requests makes LastRequest refer only to the current test.
    HttpRequestSetting()->SetSignatureSecret(QString());
    FServer.ClearRequests();
}

void TestSignature::ordinalOrdering_data()
{
    QTest::addColumn<QString>("a");
    QTest::addColumn<QString>("b");
    QTest::addColumn<int>("order");
    // '1' (0x31) sorts below '=' (0x3D), so "a1=x" comes before "a=x" although "a" is the shorter
    // name.
    QTest::newRow("digit before equals") << "a1=x"
                                         << "a=x" << -1;
    QTest::newRow("upper before lower") << "Z=1"
                                        << "a=1" << -1;
    QTest::newRow("B before a") << "B=1"
                                << "a=1" << -1;
    QTest::newRow("prefix first") << "ab"
                                  << "abc" << -1;
    QTest::newRow("equal") << "x=1"
                           << "x=1" << 0;
    // U+00E9 is above 'z' (U+007A), so comparing raw UTF-16 code units puts "é" after "z",
    // whatever a locale would say.
    QTest::newRow("code units, not locale") << QString::fromUtf8("é") << "z" << 1;
    // Comparison stops at the first code 0, so "a\0b" equals "a" and anything after the zero is
    // ignored on both sides.
    QTest::newRow("ends at code 0") << QString::fromUtf8("a\0b", 3) << "a" << 0;
    QTest::newRow("ends at code 0 both")
        << QString::fromUtf8("a\0z", 3) << QString::fromUtf8("a\0b", 3) << 0;
}

void TestSignature::ordinalOrdering()
{
    QFETCH(QString, a);
    QFETCH(QString, b);
    QFETCH(int, order);
    // Swapping the arguments must negate the result exactly, so the function returns -1, 0 or 1
    // and not just any value with the right sign.
    QCOMPARE(CompareOrdinalUtf16(a, b), order);
    QCOMPARE(CompareOrdinalUtf16(b, a), -order);
}

void TestSignature::canonicalPairText_data()
{
    QTest::addColumn<QStringList>("pairs"); // name, value, ...
    QTest::addColumn<QString>("expected");
    // Items are sorted as whole "name=value" texts with the ordinal order above, then joined with
    // '&'.
    QTest::newRow("sorted whole texts")
        << QStringList{"source", "axure", "clientHash", "h", "nonceStr", "N"}
        << "clientHash=h&nonceStr=N&source=axure";
    QTest::newRow("equals takes part") << QStringList{"a", "x", "a1", "x"} << "a1=x&a=x";
    QTest::newRow("case") << QStringList{"a", "1", "Z", "1", "B", "1"} << "B=1&Z=1&a=1";
    // Values are neither trimmed nor escaped: spaces, '&' and '/' go into the text exactly as
    // added.
    QTest::newRow("values as stored")
        << QStringList{"q", " a b&c ", "file", "/tmp/x y.zip"} << "file=/tmp/x y.zip&q= a b&c ";
    QTest::newRow("empty list") << QStringList() << QString();
}

void TestSignature::canonicalPairText()
{
    QFETCH(QStringList, pairs);
    QFETCH(QString, expected);
    TParamHeaders list;
    // Steps through name/value pairs; a trailing name without a value is ignored.
    for (int i = 0; i + 1 < pairs.size(); i += 2)
        list.Add(pairs[i], pairs[i + 1]);
    QCOMPARE(TSortSignatureSource().SortUriSource(list), expected);
}

void TestSignature::digest_data()
{
    QTest::addColumn<QString>("source");
    QTest::addColumn<QString>("secret");
    QTest::addColumn<QString>("expected");
    QTest::newRow("plain") << "a=1"
                           << "k"
                           << "AFFDCC88244C83F871BFE4854BE9C1A5";
    // Surrounding spaces are part of the hashed text, while a source that is empty or only
    // whitespace, or an empty secret, yields an empty result instead of a digest.
    QTest::newRow("untrimmed source") << " x "
                                      << "k"
                                      << "62C02B70F2039813FF5741F83C7249D7";
    // The source is hashed as UTF-8, so a non-ASCII character gives a digest of its multi-byte
    // encoding.
    QTest::newRow("utf-8") << QString::fromUtf8("é") << "k"
                           << "07A908E6274E1C210155BC49F600DF5F";
    QTest::newRow("empty source") << ""
                                  << "k"
                                  << "";
    QTest::newRow("blank source") << " \t\r\n "
                                  << "k"
                                  << "";
    QTest::newRow("empty secret") << "a=1"
                                  << ""
                                  << "";
}

void TestSignature::digest()
{
    QFETCH(QString, source);
    QFETCH(QString, secret);
    QFETCH(QString, expected);
    QCOMPARE(TMD5Signature().Signature(source, secret), expected);
}

void TestSignature::secretFromScrambledTable()
{
    // "Secret-ABC-0123456789-abcdefghij-XYZ-end" stored scrambled.
    const TSignatureSecretTable table = {101, 111, 102, 46,  92,  91,  90,  47,  109, 108,
                                         107, 106, 106, 105, 104, 103, 103, 102, 50,  62,
                                         62,  61,  60,  59,  59,  58,  57,  56,  56,  53,
                                         75,  74,  74,  54,  125, 110, 124, 109, 111, 93};
    QCOMPARE(BuildSignatureSecret(table),
             QStringLiteral("secret-abc-0123456789-abcdefghij-xyz-end"));
    // Only the first element is checked, which must match the first entry of the table above.
    QCOMPARE(ScrambleSignatureSecret(QStringLiteral("secret-abc-0123456789-abcdefghij-xyz-end"))[0],
             char16_t(101));

    // No secret is set here, since cleanup cleared it, so this is the built-in value: 40 code
    // units, already lower case, and it must survive scrambling and rebuilding unchanged.
    const QString builtIn = GetSignatureSecret();
    QCOMPARE(builtIn.size(), 40);
    QCOMPARE(builtIn, builtIn.toLower());
    QCOMPARE(BuildSignatureSecret(ScrambleSignatureSecret(builtIn)), builtIn);

    // A configured secret replaces the built-in one, and SignText appends "&key=" and the secret
    // before hashing, e.g. "a=1" is hashed as "a=1&key=deployment-secret".
    HttpRequestSetting()->SetSignatureSecret(QStringLiteral("deployment-secret"));
    QCOMPARE(GetSignatureSecret(), QStringLiteral("deployment-secret"));
    QCOMPARE(TSignature().SignText(QStringLiteral("a=1")),
             Md5(QStringLiteral("a=1&key=deployment-secret")));
}

void TestSignature::randomCode()
{
    const QRegularExpression form(QStringLiteral("^[A-Za-z0-9]{10}$"));
    QSet<QString> seen;
    // 500 codes must each be ten ASCII letters or digits; requiring more than 490 distinct values
    // tolerates a few repeats but fails a generator that often repeats itself.
    for (int i = 0; i < 500; ++i) {
        const QString code = TSignature::BuildRandcode();
        QVERIFY2(form.match(code).hasMatch(), qPrintable(code));
        seen.insert(code);
    }
    QVERIFY(seen.size() > 490);
}

void TestSignature::canonicalJsonText_data()
{
    QTest::addColumn<QString>("json");
    QTest::addColumn<QString>("expected");
    QTest::addColumn<QString>("signCode");
    // Only a top-level "sign" is removed from the text and returned through the out parameter; the
    // rest is sorted by ordinal order.
    QTest::newRow("sign set aside") << R"({"b":1,"a":"x","sign":"S1"})"
                                    << "a=x&b=1"
                                    << "S1";
    // A nested object flattens to its own sorted "name=value" items with no brackets, and null and
    // booleans appear as the words null, true and false.
    QTest::newRow("nested object") << R"({"payload":{"z":true,"y":null},"code":0,"message":"ok"})"
                                   << "code=0&message=ok&payload=y=null&z=true"
                                   << "";
    // Array elements, including those of nested arrays, are joined with commas, and an object
    // inside an array contributes an empty item, giving "1,2,3,,s".
    QTest::newRow("arrays") << R"({"list":[1,[2,3],{"a":1},"s"]})"
                            << "list=1,2,3,,s"
                            << "";
    QTest::newRow("top-level array") << R"([1,"a",[true,false]])"
                                     << "1,a,true,false"
                                     << "";
    // Whole numbers print without a fraction or exponent: 2.0 becomes "2" and 1234567890123 stays
    // in full.
    QTest::newRow("numbers") << R"({"n":1234567890123,"f":1.5,"neg":-7,"e":2.0})"
                             << "e=2&f=1.5&n=1234567890123&neg=-7"
                             << "";
    QTest::newRow("strings unescaped")
        << R"({"s":"a\"b\u00e9"})" << QString::fromUtf8("s=a\"bé") << "";
    QTest::newRow("ordinal order") << R"({"a":2,"B":1,"a1":3})"
                                   << "B=1&a1=3&a=2"
                                   << "";
    // A "sign" inside a nested object is ordinary data: it stays in the text and is not returned.
    QTest::newRow("nested sign kept") << R"({"p":{"sign":"x"}})"
                                      << "p=sign=x"
                                      << "";
    QTest::newRow("empty object") << "{}"
                                  << ""
                                  << "";
}

void TestSignature::canonicalJsonText()
{
    QFETCH(QString, json);
    QFETCH(QString, expected);
    QFETCH(QString, signCode);
    // Starts empty and stays empty when the JSON has no top-level "sign".
    QString found;
    QCOMPARE(TSortSignatureSource().SortJsonSource(json, found), expected);
    QCOMPARE(found, signCode);
}

void TestSignature::answerSignatureCheck()
{
    HttpRequestSetting()->SetSignatureSecret(QStringLiteral("k"));
    const QString good =
        QStringLiteral("B582B88846DFB58347E7A2F1972499F3"); // code=0&payload=x=1&key=k
    TSignature signature;
    // The canonical source ignores any "sign" already in the answer and returns the digest of the
    // rest with the key appended.
    QCOMPARE(
        signature.SignatureSource(QStringLiteral(R"({"code":0,"payload":{"x":1},"sign":"other"})")),
        good);
    // Key order in the answer does not matter, because the text is rebuilt in sorted order before
    // hashing.
    QVERIFY(signature.IsValidSignature(
        QStringLiteral(R"({"code":0,"sign":"%1","payload":{"x":1}})").arg(good)));
    // The digest comparison is case-sensitive: the same digest in lower case is rejected.
    QVERIFY(!signature.IsValidSignature(
        QStringLiteral(R"({"code":0,"sign":"%1","payload":{"x":1}})").arg(good.toLower())));
    QVERIFY(!signature.IsValidSignature(
        QStringLiteral(R"({"code":1,"sign":"%1","payload":{"x":1}})").arg(good)));
    // A missing or empty sign, or a top-level array, yields false, while text that is not JSON or
    // a bare JSON string throws instead.
    QVERIFY(!signature.IsValidSignature(QStringLiteral(R"({"code":0,"payload":{"x":1}})")));
    QVERIFY(!signature.IsValidSignature(QStringLiteral(R"({"sign":""})")));
    QVERIFY(!signature.IsValidSignature(QStringLiteral(R"([1,2])")));
    QVERIFY_THROWS_EXCEPTION(std::exception,
                             signature.IsValidSignature(QStringLiteral("not json")));
    QVERIFY_THROWS_EXCEPTION(std::exception,
                             signature.IsValidSignature(QStringLiteral("\"text\"")));
}

// The canonical text recurses once per level: nesting beyond the limit is refused like a text
// that is not JSON, however deep it goes, instead of exhausting the stack.
void TestSignature::deeplyNestedAnswers()
{
    // Builds ADepth nested arrays around 7, e.g. depth 3 gives "[[[7]]]".
    const auto arrays = [](int ADepth) {
        return QString(ADepth, QLatin1Char('[')) + QStringLiteral("7") +
               QString(ADepth, QLatin1Char(']'));
    };
    // Builds ADepth nested objects with {"sign":"S"} innermost, e.g. depth 3 gives
    // {"a":{"a":{"sign":"S"}}}, whose text is "a=a=sign=S".
    const auto objects = [](int ADepth) {
        return QStringLiteral(R"({"a":)").repeated(ADepth - 1) + QStringLiteral(R"({"sign":"S"})") +
               QString(ADepth - 1, QLatin1Char('}'));
    };
    const int limit = TSortSignatureSource::MaxNestingDepth;
    QString signCode;
    // Exactly at the limit both shapes are still accepted; the innermost sign is nested, so it
    // stays in the text.
    QCOMPARE(TSortSignatureSource().SortJsonSource(arrays(limit), signCode), QStringLiteral("7"));
    QCOMPARE(TSortSignatureSource().SortJsonSource(objects(limit), signCode),
             QStringLiteral("a=").repeated(limit - 1) + QStringLiteral("sign=S"));
    // One level past the limit and a far deeper input both raise EException, and IsValidSignature
    // raises it too instead of returning false.
    for (const int depth : {limit + 1, 200000}) {
        QVERIFY_THROWS_EXCEPTION(EException,
                                 TSortSignatureSource().SortJsonSource(arrays(depth), signCode));
        QVERIFY_THROWS_EXCEPTION(EException, TSignature().IsValidSignature(objects(depth)));
    }
}

void TestSignature::signedRequestsOnTheWire_data()
{
    QTest::addColumn<int>("method");
    QTest::addColumn<QString>("url");
    QTest::addColumn<QStringList>("parameters"); // name, value, ...
    QTest::addColumn<QStringList>("fields");     // name, value, ...
    // N marks where the random nonce goes; the test substitutes the nonce actually sent before
    // computing the expected digest.
    QTest::addColumn<QString>("signedText");     // with N for the nonce
    QTest::addColumn<bool>("inBody");            // nonce and sign are form fields

    QTest::newRow("GET") << int(HmGET) << "/api"
                         << QStringList{"source", "axure", "clientHash", "h"} << QStringList()
                         << "clientHash=h&nonceStr=N&source=axure" << false;
    // The query already in the URL joins the signed items, and its value is signed decoded, as "p
    // c".
    QTest::newRow("GET with query in URL")
        << int(HmGET) << "/api?pluginCode=p c" << QStringList{"taskKey", "t"} << QStringList()
        << "nonceStr=N&pluginCode=p c&taskKey=t" << false;
    QTest::newRow("DELETE") << int(HmDelete) << "/api" << QStringList{"id", "7"} << QStringList()
                            << "id=7&nonceStr=N" << false;
    // For PUT the form fields are left out of the signature, and the nonce and sign travel in the
    // query.
    QTest::newRow("PUT signs no fields")
        << int(HmPut) << "/api" << QStringList()
        << QStringList{"basedClientHash", "b", "pageClientHash", "p"} << "nonceStr=N" << false;
    // For POST the form fields are signed and the nonce and sign are sent as form fields in the
    // body, while the URL query is left out.
    QTest::newRow("POST signs fields") << int(HmPOST) << "/api?q=1" << QStringList()
                                       << QStringList{"password", "p w", "email", "e@x"}
                                       << "email=e@x&nonceStr=N&password=p w" << true;
}

void TestSignature::signedRequestsOnTheWire()
{
    QFETCH(int, method);
    QFETCH(QString, url);
    QFETCH(QStringList, parameters);
    QFETCH(QStringList, fields);
    QFETCH(QString, signedText);
    QFETCH(bool, inBody);

    HttpRequestSetting()->SetSignatureSecret(QStringLiteral("wire-secret"));
    // Start runs asynchronously; QTRY_VERIFY keeps the event loop running until the success
    // callback sets done or the macro's timeout runs out.
    auto *request = new THttpRequest(FServer.Url(url));
    for (int i = 0; i + 1 < parameters.size(); i += 2)
        request->AddParameter(parameters[i], parameters[i + 1]);
    for (int i = 0; i + 1 < fields.size(); i += 2)
        request->AddFormHeader(fields[i], fields[i + 1], FhText);
    request->SetMethod(THttpMethod(method));
    request->SetBodyType(btFormUrlencoded);
    request->SetSignatureMode(smSignParameter);
    bool done = false;
    request->SetSuccessProc([&](const QString &) { done = true; });
    request->Start();
    QTRY_VERIFY(done);

    const auto seen = FServer.LastRequest();
    const std::string target = seen.Target;
    // The items are read from the body when the nonce and sign are form fields, otherwise from the
    // query after '?'.
    const auto carrier = inBody ? Pairs(seen.Body) : Pairs(target.substr(target.find('?') + 1));
    const QStringList names = Names(carrier);
    QVERIFY(names.size() >= 2);
    // nonceStr and sign must be the last two items, in that order, after everything else that was
    // sent.
    QCOMPARE(names.mid(names.size() - 2), (QStringList{"nonceStr", "sign"}));
    const QString nonce = carrier[carrier.size() - 2].second;
    const QString sign = carrier.last().second;
    QVERIFY2(QRegularExpression(QStringLiteral("^[A-Za-z0-9]{10}$")).match(nonce).hasMatch(),
             qPrintable(nonce));
    QString text = signedText;
    // For the GET row with a nonce such as "Ab3dE5gH9k", the hashed text becomes
    // "clientHash=h&nonceStr=Ab3dE5gH9k&source=axure&key=wire-secret".
    text.replace(QStringLiteral("nonceStr=N"), QStringLiteral("nonceStr=") + nonce);
    QCOMPARE(sign, Md5(text + QStringLiteral("&key=wire-secret")));
    if (method == HmPut) // the fields still travel in the body, unsigned
        QCOMPARE(seen.Body, std::string("basedClientHash=b&pageClientHash=p"));
    if (method == HmPOST) // the query of a POST is not signed and not touched
        QCOMPARE(target, std::string("/api?q=1"));
}

void TestSignature::answerVerificationOnTheWire_data()
{
    QTest::addColumn<QString>("answer");
    QTest::addColumn<bool>("success");
    // The same answer and digest as in answerSignatureCheck, so it verifies only under the secret
    // "k".
    QTest::newRow("valid")
        << R"({"code":0,"payload":{"x":1},"sign":"B582B88846DFB58347E7A2F1972499F3"})" << true;
    QTest::newRow("altered")
        << R"({"code":0,"payload":{"x":2},"sign":"B582B88846DFB58347E7A2F1972499F3"})" << false;
    QTest::newRow("unsigned") << R"({"code":0,"payload":{"x":1}})" << false;
    QTest::newRow("not json") << "<html></html>" << false;
}

void TestSignature::answerVerificationOnTheWire()
{
    QFETCH(QString, answer);
    QFETCH(bool, success);
    // The secret must be "k" for the digest in the valid row to match.
    HttpRequestSetting()->SetSignatureSecret(QStringLiteral("k"));
    auto *request = new THttpRequest(FServer.Url(QStringLiteral("/answer")));
    request->AddParameter(QStringLiteral("body"), answer);
    // This mode also checks the answer's signature, and a failed check, including an answer that
    // is not JSON, is reported through the fail callback with hEUnKnown.
    request->SetSignatureMode(smSignParameterAndContent);
    int successes = 0;
    int failures = 0;
    request->SetSuccessProc([&](const QString &) { ++successes; });
    request->SetFailProc([&](THttpError AError) {
        QCOMPARE(AError, hEUnKnown);
        ++failures;
    });
    request->Start();
    // Exactly one callback of either kind must fire before the outcome is compared.
    QTRY_COMPARE(successes + failures, 1);
    QCOMPARE(successes, success ? 1 : 0);
}

// Runs the tests without a GUI application; the moc include is needed because the Q_OBJECT class
// is declared in this .cpp file.
QTEST_GUILESS_MAIN(TestSignature)
#include "TestSignature.moc"
