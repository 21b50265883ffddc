// brevin-standin driven with raw HTTP requests: envelopes, signature and token checks, the
// sign-in flows, publishing (full package, patch, served files), unsafe uploads, the update
// check, feedback and the fault switches.
#include "support/StandinServer.h"
#include "support/TestPaths.h"

#include <httplib.h>
#include <nlohmann/json.hpp>
#include <zip.h>

#include <QCryptographicHash>
#include <QEventLoop>
#include <QHostAddress>
#include <QHttpMultiPart>
#include <QNetworkAccessManager>
#include <QNetworkReply>
#include <QProcess>
#include <QTcpSocket>
#include <QTest>
#include <QUrl>
#include <QUuid>

#include <csignal>
#include <map>
#include <memory>

using Json = nlohmann::ordered_json;
using Files = std::map<std::string, std::string>;
// Lets a JSON rule travel as a column of a data-driven test (faults_data).
Q_DECLARE_METATYPE(Json)

// QCOMPARE cannot take JSON values; compare their texts.
#define QCOMPARE_JSON(actual, expected)                                                            \
    QCOMPARE(QString::fromStdString(Json(actual).dump()),                                          \
             QString::fromStdString(Json(expected).dump()))

namespace
{

// Upper-case hex MD5, the form in which base hashes are compared. A full upload's base hash must
// be the digest of its zip bytes.
std::string Md5Upper(const std::string &AData)
{
    return QCryptographicHash::hash(QByteArray::fromStdString(AData), QCryptographicHash::Md5)
        .toHex()
        .toUpper()
        .toStdString();
}

// A zip with the given entries, in the given order, built in memory.
std::string MakeZip(const std::vector<std::pair<std::string, std::string>> &AEntries)
{
    // Builds the archive in a memory source. zip_source_keep holds an extra reference, so the
    // source outlives zip_close, which writes the finished archive into it, and the bytes are then
    // read back from it. Each entry's source points into the strings of AEntries, which outlive
    // zip_close. ZIP_FL_OVERWRITE makes a repeated name replace the earlier entry.
    zip_error_t error;
    zip_error_init(&error);
    zip_source_t *source = zip_source_buffer_create(nullptr, 0, 0, &error);
    zip_source_keep(source);
    zip_t *archive = zip_open_from_source(source, ZIP_TRUNCATE, &error);
    for (const auto &[name, data] : AEntries) {
        zip_source_t *entry = zip_source_buffer(archive, data.data(), data.size(), 0);
        zip_file_add(archive, name.c_str(), entry, ZIP_FL_ENC_UTF_8 | ZIP_FL_OVERWRITE);
    }
    zip_close(archive);
    std::string bytes;
    if (zip_source_open(source) == 0) {
        zip_source_seek(source, 0, SEEK_END);
        bytes.resize(static_cast<size_t>(zip_source_tell(source)));
        zip_source_seek(source, 0, SEEK_SET);
        zip_source_read(source, bytes.data(), bytes.size());
        zip_source_close(source);
    }
    zip_source_free(source);
    return bytes;
}

// A minimal manifest naming APrototypeID as the project. A full package whose manifest names
// another prototype is refused (fullThenPatch).
std::string Manifest(const std::string &APrototypeID)
{
    return "<Axure>\n  <project projectID=\"" + APrototypeID +
           "\">\n"
           "    <page name=\"page_1\" url=\"%2Ffiles%2Fpage_1%2Fdata.js\" md5=\"AB\"/>\n  "
           "</project>\n</Axure>\n";
}

// A text of MD5 hex length (32 characters). It is used where only equality with an earlier hash
// matters.
std::string Hash32(char AChar)
{
    return std::string(32, AChar);
}

// Status 0 means no answer came. Code() gives -999 and Message() gives an empty text when the body
// is not a JSON object, so empty or malformed bodies compare against -999 in faults.
struct Answer {
    int Status = 0; // 0: no answer at all
    Json Body;
    std::string Raw;
    int Code() const { return Body.is_object() ? Body.value("code", -999) : -999; }
    std::string Message() const { return Body.is_object() ? Body.value("message", "") : ""; }
};

} // namespace

class TestStandin : public QObject
{
    Q_OBJECT

private:
    std::unique_ptr<StandinServer> FStandin;
    std::string FToken;

    // A fresh client for each request. The 2 s connect timeout and the read timeout (10 s, or 1 s
    // in faults) decide when a delayed answer counts as none.
    std::unique_ptr<httplib::Client> Client(int AReadTimeout = 10)
    {
        auto client = std::make_unique<httplib::Client>("127.0.0.1", FStandin->port());
        client->set_connection_timeout(2);
        client->set_read_timeout(AReadTimeout);
        return client;
    }

    // The two headers every service call needs. An empty token still sends "Bearer " with nothing
    // after it, as the sign-in tests do.
    httplib::Headers Headers(const std::string &AToken) const
    {
        httplib::Headers headers{{"X-VARNETTO-APP", StandinServer::appHeaderValue().toStdString()}};
        headers.emplace("Authorization", "Bearer " + AToken);
        return headers;
    }

    static Answer Read(const httplib::Result &AResult)
    {
        Answer answer;
        if (!AResult)
            return answer;
        answer.Status = AResult->status;
        answer.Raw = AResult->body;
        try {
            // A body that is not JSON leaves Body null, so Code() gives -999, while Raw keeps the
            // text.
            answer.Body = Json::parse(AResult->body);
        } catch (const nlohmann::json::exception &) {
        }
        return answer;
    }

    // Signed queries go through signedQuery, which adds the nonce and sign. Unsigned ones are
    // percent-encoded name=value pairs joined by "&" in the given order. An empty unsigned list
    // gives an empty text, so GetWith adds no "?".
    static std::string Query(const StandinServer::Pairs &APairs, bool ASigned)
    {
        if (ASigned)
            return StandinServer::signedQuery(APairs).toStdString();
        QStringList items;
        for (const auto &pair : APairs)
            items.append(QString::fromLatin1(QUrl::toPercentEncoding(pair.first) + '=' +
                                             QUrl::toPercentEncoding(pair.second)));
        return items.join(QLatin1Char('&')).toStdString();
    }

    // A urlencoded form body uses the same encoding as an unsigned query.
    static std::string Form(const StandinServer::Pairs &APairs) { return Query(APairs, false); }

    Answer Get(const std::string &APath, const StandinServer::Pairs &AQuery = {},
               bool ASigned = true)
    {
        return GetWith(APath, AQuery, ASigned, Headers(FToken));
    }

    Answer GetWith(const std::string &APath, const StandinServer::Pairs &AQuery, bool ASigned,
                   const httplib::Headers &AHeaders)
    {
        const std::string query = Query(AQuery, ASigned);
        return Read(Client()->Get((APath + (query.empty() ? "" : "?" + query)).c_str(), AHeaders));
    }

    // The query of a PUT carries only the nonce and sign, while the fields travel in the form
    // body.
    Answer Put(const std::string &APath, const StandinServer::Pairs &AFields)
    {
        const std::string target = APath + "?" + Query({}, true);
        return Read(Client()->Put(target.c_str(), Headers(FToken), Form(AFields),
                                  "application/x-www-form-urlencoded"));
    }

    Answer Upload(const std::string &AProject, const std::string &APrototype,
                  const httplib::MultipartFormDataItems &AParts)
    {
        const std::string path =
            "/v1/app/async/prototype/update-axure/" + AProject + "/" + APrototype;
        return Read(Client()->Post(path.c_str(), Headers(FToken), AParts));
    }

    // The multipart parts of an upload: the zip as "file", then the optional base hash, delete
    // list and partial flag. The page hash always comes last, even when it is empty.
    static httplib::MultipartFormDataItems UploadParts(const std::string &AZip,
                                                       const std::string &ABase,
                                                       const std::string &ADeleteFiles,
                                                       bool APartial, const std::string &APageHash)
    {
        httplib::MultipartFormDataItems parts{
            {"file", AZip, "proto_upload.zip", "application/zip"}};
        if (!ABase.empty())
            parts.push_back({"basedClientHash", ABase, "", ""});
        if (!ADeleteFiles.empty())
            parts.push_back({"deleteFiles", ADeleteFiles, "", ""});
        if (APartial)
            parts.push_back({"isPartialUpdate", "true", "", ""});
        parts.push_back({"pageClientHash", APageHash, "", ""});
        return parts;
    }

    // Polls the task until the service says it finished (code 2); the number of polls.
    int PollUntilFinished(const std::string &AProject, const std::string &ATaskKey)
    {
        // Returns the poll count on code 2, the negated code on any other non-zero code, and 0
        // when all 20 polls said running. With polls set to 2 the answers are running, running,
        // finished, so a good upload gives 3.
        for (int polls = 1; polls <= 20; ++polls) {
            const Answer a = Get("/v1/app/async/prototype/get-axure/" + AProject,
                                 {{"taskKey", QString::fromStdString(ATaskKey)}});
            if (a.Code() == 2)
                return polls;
            if (a.Code() != 0)
                return -a.Code();
        }
        return 0;
    }

    std::string CheckMode(const std::string &APrototype, const std::string &ABase,
                          const std::string &APage)
    {
        const Answer a = Put("/v1/app/prototype/check-axure/proj-demo/" + APrototype,
                             {{"basedClientHash", QString::fromStdString(ABase)},
                              {"pageClientHash", QString::fromStdString(APage)}});
        // Gives the upload mode the check answers ("full", "patch" or "none"), or "code N" on a
        // refusal, so a failing QCOMPARE shows the code.
        return a.Code() == 0 ? a.Body["payload"].value("uploadMode", "?")
                             : "code " + std::to_string(a.Code());
    }

    // The published prototype equals AFiles file for file; AGone are not served.
    void VerifyServed(const std::string &APrototype, const Files &AFiles,
                      const std::vector<std::string> &AGone)
    {
        // Served files need no signature or headers. Each one must come back byte for byte, and
        // each name in AGone must give 404.
        const std::string root = "/app/proj-demo/prototype/" + APrototype + "/";
        for (const auto &[name, content] : AFiles) {
            const auto r = Client()->Get((root + name).c_str());
            QVERIFY2(r, name.c_str());
            QCOMPARE(r->status, 200);
            QCOMPARE(QByteArray::fromStdString(r->body), QByteArray::fromStdString(content));
        }
        for (const auto &name : AGone) {
            const auto r = Client()->Get((root + name).c_str());
            QVERIFY2(r && r->status == 404, name.c_str());
        }
    }

private slots:
    void initTestCase()
    {
        // Two running polls before finished is what the upload tests count as 3 polls. One token,
        // issued without signing in, serves the whole run.
        FStandin = std::make_unique<StandinServer>(
            QStringList{QStringLiteral("--polls"), QStringLiteral("2")});
        QVERIFY2(FStandin->start(), qPrintable(FStandin->errorString()));
        FToken = FStandin->issueToken().toStdString();
        QVERIFY(!FToken.empty());
    }

    // A rule left by a failed test would otherwise change the next test's answers.
    void init() { QVERIFY(FStandin->clearFaults()); }

    void helpAndBadArguments()
    {
        QProcess help;
        help.start(TestPaths::binDir() + "/brevin-standin", {"--help"});
        QVERIFY(help.waitForFinished(10000));
        QCOMPARE(help.exitCode(), 0);
        QVERIFY(help.readAllStandardOutput().contains("--port"));

        QProcess bad;
        // A value that is not a number makes the program exit with code 2.
        bad.start(TestPaths::binDir() + "/brevin-standin", {"--polls", "many"});
        QVERIFY(bad.waitForFinished(10000));
        QCOMPARE(bad.exitCode(), 2);

        // The address comes first on standard output; SIGINT ends the process cleanly.
        QProcess run;
        run.start(TestPaths::binDir() + "/brevin-standin", {"--port", "0", "--quiet"});
        QVERIFY(run.waitForReadyRead(10000));
        QVERIFY(run.readLine().startsWith("http://127.0.0.1:"));
        ::kill(pid_t(run.processId()), SIGINT);
        QVERIFY(run.waitForFinished(10000));
        QCOMPARE(run.exitStatus(), QProcess::NormalExit);
        QCOMPARE(run.exitCode(), 0);
    }

    void garbageRequests()
    {
        // Each input is broken HTTP: no request line, 4096 bytes of 0xff, bad percent escapes, and
        // a multipart body with no closing boundary. The test only waits briefly for any answer.
        // Afterwards the process must still run and serve a normal signed request.
        for (const QByteArray &raw :
             {QByteArray("NOT HTTP AT ALL\r\n\r\n"), QByteArray(4096, '\xff'),
              QByteArray("GET /v1/team?%zz=%ff HTTP/1.1\r\nHost: x\r\n\r\n"),
              QByteArray(
                  "POST /v1/plugin/addLog HTTP/1.1\r\nHost: x\r\nContent-Type: "
                  "multipart/form-data; boundary=b\r\nContent-Length: 9\r\n\r\n--b\r\nxx\r\n")}) {
            QTcpSocket socket;
            socket.connectToHost(QHostAddress::LocalHost, quint16(FStandin->port()));
            QVERIFY(socket.waitForConnected(2000));
            socket.write(raw);
            socket.waitForBytesWritten(2000);
            socket.waitForReadyRead(500);
        }
        QVERIFY(FStandin->isRunning());
        QCOMPARE(Get("/v1/team").Code(), 0);
    }

    void envelopes()
    {
        for (const char *base : {"/v1/", "/apiforapp/v1/"}) {
            // utils/foo answers under both bases with no signature, token or headers.
            const Answer foo = GetWith(std::string(base) + "utils/foo", {}, false, {});
            QCOMPARE(foo.Status, 200);
            QCOMPARE_JSON(foo.Body["payload"], Json("bar"));
        }
        // Unknown paths, unsafe paths and wrong methods: refused with an envelope.
        const Answer unknown = Get("/v1/no/such/endpoint");
        QCOMPARE(unknown.Status, 404);
        QVERIFY(unknown.Code() != 0 && !unknown.Message().empty());
        // Paths outside both API bases and the web pages get a plain 404.
        QCOMPARE(Get("/somewhere/else", {}, false).Status, 404);
        // A method no route takes gets 405.
        QCOMPARE(Read(Client()->Delete("/v1/team")).Status, 405);
        // Encoded and plain parent segments, in served files and in API path parameters, must be
        // refused with 400 or 404 and an envelope, never served.
        for (const char *path :
             {"/app/proj-demo/prototype/proto-demo/..%2F..%2F..%2Fetc%2Fpasswd",
              "/app/proj-demo/prototype/proto-demo/../../x", "/v1/app/prototype/all/%2E%2E"}) {
            const Answer a = Read(Client()->Get(path));
            QVERIFY2(a.Status == 400 || a.Status == 404, path);
            QVERIFY2(a.Code() != 0, path);
        }
        // The web-app pages the program opens answer with a page.
        for (const char *path :
             {"/app/", "/support", "/signup?/next=/app", "/help/p/234", "/brevin?home=1"}) {
            const auto r = Client()->Get(path);
            QVERIFY2(r && r->status == 200, path);
        }
    }

    void signature_data()
    {
        QTest::addColumn<QString>("query");
        QTest::addColumn<bool>("accepted");
        const auto signedWith = [](const StandinServer::Pairs &APairs) {
            return StandinServer::signedQuery(APairs);
        };
        // Names that differ by case, "=" taking part in the order, and texts whose UTF-16
        // order differs from their code point order (a surrogate pair against U+FF01).
        const StandinServer::Pairs mixed{{"a", "x"},
                                         {"a1", "x"},
                                         {"B", "1"},
                                         {"Z", "1"},
                                         {"u", QString::fromUtf8("\xF0\x9F\x98\x80")},
                                         {"u", QString::fromUtf8("\xEF\xBC\x81")}};
        // The same pairs with the repeated name renamed, so only the repetition tells the accepted
        // row from the refused one.
        StandinServer::Pairs unique = mixed;
        unique[5].first = "v";
        QTest::newRow("signed") << signedWith({}) << true;
        QTest::newRow("signed, mixed names and values") << signedWith(unique) << true;
        QTest::newRow("repeated name") << signedWith(mixed) << false;
        const QString good = signedWith({{"x", "1"}});
        // The old signature stays after the value changes, so it no longer matches.
        QTest::newRow("value changed after signing")
            << QString(good).replace("x=1", "x=2") << false;
        // The last 32 characters are the sign. Lower-casing them must be refused, so the
        // comparison is case-sensitive.
        QTest::newRow("sign in lower case")
            << good.left(good.size() - 32) + good.right(32).toLower() << false;
        QTest::newRow("no signature") << QString("x=1") << false;
        // A parameter after sign makes the query refused even though the signed part is intact.
        QTest::newRow("sign not last") << good + "&y=2" << false;
        // A 40-character secret other than the default.
        QTest::newRow("signed with another secret")
            << StandinServer::signedQuery({}, QString(40, QLatin1Char('s'))) << false;
    }

    void signature()
    {
        QFETCH(QString, query);
        QFETCH(bool, accepted);
        // Refusals still come with HTTP 200. Only the envelope code and a message containing
        // "Signature" show them.
        const Answer a =
            Read(Client()->Get(("/v1/team?" + query.toStdString()).c_str(), Headers(FToken)));
        QCOMPARE(a.Status, 200);
        if (accepted) {
            QCOMPARE(a.Code(), 0);
        } else {
            QVERIFY(a.Code() != 0);
            QVERIFY(a.Message().find("Signature") != std::string::npos);
        }
    }

    void tokenAndAppHeader()
    {
        QCOMPARE(Get("/v1/team").Code(), 0);
        QCOMPARE(GetWith("/v1/team", {}, true, Headers("not-a-token")).Code(), 401);
        httplib::Headers noAuth{{"X-VARNETTO-APP", StandinServer::appHeaderValue().toStdString()}};
        QCOMPARE(GetWith("/v1/team", {}, true, noAuth).Code(), 401);
        httplib::Headers noApp{{"Authorization", "Bearer " + FToken}};
        QCOMPARE(GetWith("/v1/team", {}, true, noApp).Code(), 403);
        // The service knows the client as the Windows plug-in of some version: another
        // platform or plug-in is refused.
        for (const char *other :
             {"brevin-for-axure|1.3.0|linux", "brevin-for-axure||windows",
              "other-plugin|1.3.0|windows", "brevin-for-axure|1.3.0|windows|x"}) {
            httplib::Headers headers{{"X-VARNETTO-APP", other},
                                     {"Authorization", "Bearer " + FToken}};
            QCOMPARE(GetWith("/v1/team", {}, true, headers).Code(), 403);
        }
        // A token of another user does not open a team the user is not in.
        const std::string demoOnlyTeam = "/v1/app/allAppAndAppSet/team-alice";
        QCOMPARE(Get(demoOnlyTeam, {{"needAppSet", "true"}}).Code(), 403);
    }

    void passwordSignIn()
    {
        // Signs in with a urlencoded form, with an empty bearer token and no signed query.
        const auto signIn = [this](const QString &ALogin, const QString &APassword) {
            return Read(Client()->Post("/v1/user/signin", Headers(""),
                                       Form({{"email", ALogin}, {"password", APassword}}),
                                       "application/x-www-form-urlencoded"));
        };
        // The email field also takes the mobile number, and both lead to user 1001 with default
        // team team-demo.
        for (const QString &login : {StandinServer::demoEmail(), StandinServer::demoMobile()}) {
            const Answer a = signIn(login, StandinServer::demoPassword());
            QCOMPARE(a.Code(), 0);
            QCOMPARE_JSON(a.Body["payload"]["user"]["id"], Json(1001));
            QCOMPARE_JSON(a.Body["payload"]["user"]["defaultBrevinTeamID"], Json("team-demo"));
            const std::string token = a.Body["payload"]["token"];
            // The token handed back works at once, here without a signed query.
            const Answer info = GetWith("/v1/user/info", {}, false, Headers(token));
            QCOMPARE(info.Code(), 0);
            QCOMPARE_JSON(info.Body["payload"]["user"]["email"], Json("demo@example.com"));
        }
        const Answer wrong = signIn(StandinServer::demoEmail(), "wrong");
        // A wrong password gives a non-zero code with a message, not an HTTP error.
        QVERIFY(wrong.Code() != 0 && !wrong.Message().empty());
    }

    void qrFlow()
    {
        // Ticket flow: get a ticket and a picture address, poll wx (wxCode 0 while waiting),
        // confirm through the scan page, then poll again for wxCode 1, the user and a token.
        const Answer qr = GetWith("/v1/user/getQRCode", {}, true, Headers(""));
        QCOMPARE(qr.Code(), 0);
        const QString ticket = QString::fromStdString(qr.Body["payload"]["ticket"]);
        const QUrl picture(QString::fromStdString(qr.Body["payload"]["QRCodeURL"]));
        const auto png = Client()->Get(picture.path().toStdString().c_str());
        QVERIFY(png && png->status == 200);
        // The body must start with the PNG signature.
        QVERIFY(png->body.rfind("\x89PNG\r\n\x1a\n", 0) == 0);

        const Answer waiting = GetWith("/v1/user/wx", {{"ticket", ticket}}, true, Headers(""));
        QCOMPARE(waiting.Code(), 0);
        QCOMPARE_JSON(waiting.Body["payload"]["wxCode"], Json(0));
        // The phone opens the address in the picture and confirms with the account.
        const std::string scan = "/qr/scan?ticket=" + ticket.toStdString();
        const auto confirmed = Client()->Post(
            scan.c_str(), Form({{"email", "demo@example.com"}, {"password", "demo1234"}}),
            "application/x-www-form-urlencoded");
        QVERIFY(confirmed && confirmed->status == 200);
        const Answer done = GetWith("/v1/user/wx", {{"ticket", ticket}}, true, Headers(""));
        QCOMPARE_JSON(done.Body["payload"]["wxCode"], Json(1));
        QCOMPARE_JSON(done.Body["payload"]["user"]["email"], Json("demo@example.com"));
        QCOMPARE(GetWith("/v1/user/info", {}, false, Headers(done.Body["payload"]["token"])).Code(),
                 0);
    }

    void browserFlows_data()
    {
        QTest::addColumn<QString>("page");
        QTest::addColumn<QString>("check");
        QTest::addColumn<QString>("key");
        QTest::newRow("Lark") << "/connect/qrconnect/page/sso/"
                                 "?redirect_uri=x&app_id=cli_brevin_standin&state=pluginCode_"
                              << "/v1/user/checkPluginInLarkLogin"
                              << "pluginCode";
        QTest::newRow("private deployment") << "/signin?next=axure&plugCode="
                                            << "/apiforapp/v1/user/checkPlugLogin"
                                            << "plugCode";
    }

    void browserFlows()
    {
        QFETCH(QString, page);
        QFETCH(QString, check);
        QFETCH(QString, key);
        // A fresh upper-case code per row, so a confirmation left from another row cannot match.
        const QString code = QUuid::createUuid().toString(QUuid::WithoutBraces).toUpper();
        const std::string address = (page + code).toStdString();
        // Before the browser step, the check must refuse the code.
        QCOMPARE(GetWith(check.toStdString(), {{key, code}}, true, Headers("")).Code() != 0, true);

        const auto form = Client()->Get(address.c_str());
        QVERIFY(form && form->status == 200 && form->body.find("<form") != std::string::npos);
        // A wrong password answers the page with "wrong" and leaves the code unconfirmed.
        const auto refused = Client()->Post(
            address.c_str(), Form({{"email", "demo@example.com"}, {"password", "no"}}),
            "application/x-www-form-urlencoded");
        QVERIFY(refused && refused->body.find("wrong") != std::string::npos);
        QVERIFY(GetWith(check.toStdString(), {{key, code}}, true, Headers("")).Code() != 0);
        // The page's button posts the form back to the same address.
        Client()->Post(address.c_str(),
                       Form({{"email", "demo@example.com"}, {"password", "demo1234"}}),
                       "application/x-www-form-urlencoded");
        // After the right password, the check hands back the user and a token that works.
        const Answer done = GetWith(check.toStdString(), {{key, code}}, true, Headers(""));
        QCOMPARE(done.Code(), 0);
        QCOMPARE_JSON(done.Body["payload"]["user"]["email"], Json("demo@example.com"));
        QCOMPARE(GetWith("/v1/user/info", {}, false, Headers(done.Body["payload"]["token"])).Code(),
                 0);
    }

    void projectsAndPrototypes()
    {
        const Answer tree = Get("/v1/app/allAppAndAppSet/team-demo", {{"needAppSet", "true"}});
        QCOMPARE(tree.Code(), 0);
        const Json &apps = tree.Body["payload"]["apps"];
        // Three top-level entries in seed order: proj-demo, folder-demo and proj-empty. Index 1 is
        // the folder; its second child is folder-inner, which holds proj-deep.
        QCOMPARE(apps.size(), size_t(3));
        QCOMPARE_JSON(apps[1]["isAppSet"], Json(true));
        QCOMPARE_JSON(apps[1]["children"][1]["children"][0]["_id"], Json("proj-deep"));

        // The fields come in the order name, teamID, appSetID, visibility. The new project shows
        // as the folder's first child, ahead of proj-nested.
        const Answer project = Put("/v1/app/", {{"name", "New"},
                                                {"teamID", "team-demo"},
                                                {"appSetID", "folder-demo"},
                                                {"visibility", "private"}});
        QCOMPARE(project.Code(), 0);
        const std::string projectId = project.Body["payload"]["_id"];
        const Answer inFolder = Get("/v1/app/allAppAndAppSet/team-demo", {{"needAppSet", "true"}});
        QCOMPARE_JSON(inFolder.Body["payload"]["apps"][1]["children"][0]["_id"], Json(projectId));
        // Fields out of order, or a folder of another team, are refused.
        QVERIFY(Put("/v1/app/", {{"teamID", "team-demo"},
                                 {"name", "X"},
                                 {"appSetID", ""},
                                 {"visibility", "private"}})
                    .Code() != 0);
        QVERIFY(Put("/v1/app/", {{"name", "X"},
                                 {"teamID", "team-alice"},
                                 {"appSetID", ""},
                                 {"visibility", "private"}})
                    .Code() != 0);

        // A new empty prototype is a live one: type sub-axure-app, state 0, and the only one in
        // its project.
        const Answer proto =
            Put("/v1/app/prototype/new-empty-axure/" + projectId, {{"name", "Screens"}});
        QCOMPARE(proto.Code(), 0);
        const Answer list = Get("/v1/app/prototype/all/" + projectId);
        QCOMPARE(list.Body["payload"].size(), size_t(1));
        QCOMPARE_JSON(list.Body["payload"][0]["type"], Json("sub-axure-app"));
        QCOMPARE_JSON(list.Body["payload"][0]["state"], Json(0));
        QCOMPARE_JSON(list.Body["payload"][0]["_id"], proto.Body["payload"]["_id"]);
    }

    void fullThenPatch()
    {
        const std::string proto = "proto-demo";
        Files site{{"start.html", "<html>start</html>"},
                   {"index.html", "<html>index</html>"},
                   {"data/document.js", "var pages = ['page_1.html','page_2.html'];"},
                   {"data/styles.css", "body{}"},
                   {"page_1.html", "<p>one</p>"},
                   {"files/page_1/data.js", "one"},
                   {"page_2.html", "<p>two</p>"},
                   {"files/page_2/data.js", "two"},
                   {"images/page_2/u1.png", std::string("\x89PNG\0\x01", 6)}};
        // Entries come out in map order, sorted by name. The manifest is added last so that
        // entries.back() can be swapped for another manifest below.
        std::vector<std::pair<std::string, std::string>> entries(site.begin(), site.end());
        entries.emplace_back("info.xml", Manifest(proto));
        const std::string full = MakeZip(entries);
        // The base hash of a full upload is the MD5 of the zip bytes themselves.
        const std::string base = Md5Upper(full);
        const std::string page1 = Hash32('1');

        // With an empty base hash the check asks for a full upload.
        QCOMPARE(CheckMode(proto, "", page1), std::string("full"));
        QCOMPARE(CheckMode("proto-archived", "", page1),
                 std::string("code 400")); // not a live Axure prototype
        // A full package whose base hash is not its digest, or whose manifest names another
        // prototype, is refused.
        QVERIFY(
            Upload("proj-demo", proto, UploadParts(full, Hash32('A'), "", false, page1)).Code() !=
            0);
        // The same entries with a manifest naming a different prototype.
        entries.back().second = Manifest("proto-other");
        QVERIFY(Upload("proj-demo", proto, UploadParts(MakeZip(entries), "", "", false, page1))
                    .Code() != 0);

        // Only the package's digest as base hash, with its own manifest, is accepted. The answer
        // holds the task key to poll.
        const Answer upload = Upload("proj-demo", proto, UploadParts(full, base, "", false, page1));
        QCOMPARE(upload.Code(), 0);
        const std::string task = upload.Body["payload"]["taskKey"];
        QCOMPARE(PollUntilFinished("proj-demo", task), 3); // two "running" answers, then finished
        // The manifest is served too, so the expected files include it.
        site["info.xml"] = Manifest(proto);
        VerifyServed(proto, site, {});
        // The prototype's root serves start.html.
        QCOMPARE(Client()->Get("/app/proj-demo/prototype/proto-demo/")->body, site["start.html"]);

        // Same base and page hash gives none; only the page hash differing gives patch; a
        // different base hash gives full.
        QCOMPARE(CheckMode(proto, base, page1), std::string("none"));
        QCOMPARE(CheckMode(proto, base, Hash32('2')), std::string("patch"));
        QCOMPARE(CheckMode(proto, Hash32('F'), Hash32('2')), std::string("full"));

        // The patch: page_1 changed, page_2 deleted, page_3 added, the shared files anew.
        const std::vector<std::pair<std::string, std::string>> patch{
            {"page_1.html", "<p>one, changed</p>"},
            {"files/page_1/data.js", "one2"},
            {"page_3.html", "<p>three</p>"},
            {"files/page_3/data.js", "three"},
            {"data/document.js", "var pages = ['page_1.html','page_3.html'];"},
            {"data/styles.css", "body{color:red}"}};
        // listHelper names deleted pages. Deleting page_2 removes its html and its files and
        // images entries, as VerifyServed checks below.
        const std::string deleteFiles = R"({"listHelper":["page_2"]})";
        const std::string page2 = Hash32('2');
        QVERIFY(Upload("proj-demo", proto,
                       UploadParts(MakeZip(patch), Hash32('F'), deleteFiles, true, page2))
                    .Code() != 0);
        const Answer patched =
            Upload("proj-demo", proto, UploadParts(MakeZip(patch), base, deleteFiles, true, page2));
        QCOMPARE(patched.Code(), 0);
        // A patch runs as a task with the same two running polls.
        QCOMPARE(PollUntilFinished("proj-demo", patched.Body["payload"]["taskKey"]), 3);
        for (const auto &[name, content] : patch)
            site[name] = content;
        site.erase("page_2.html");
        site.erase("files/page_2/data.js");
        site.erase("images/page_2/u1.png");
        VerifyServed(proto, site, {"page_2.html", "files/page_2/data.js", "images/page_2/u1.png"});
        // The base hash stays the full package's; the page hash is the patch's.
        QCOMPARE(CheckMode(proto, base, page2), std::string("none"));
        // Another page hash against the same base still asks only for a patch.
        QCOMPARE(CheckMode(proto, base, Hash32('3')), std::string("patch"));
    }

    void unsafeUploads_data()
    {
        QTest::addColumn<QString>("entry");
        QTest::addColumn<QString>("deleteFiles");
        // Each row puts one unsafe entry name into a patch, or gives a delete list that climbs out
        // or is not an object with listHelper.
        QTest::newRow("parent segment") << "../evil.html"
                                        << "";
        QTest::newRow("deep parent segment") << "files/../../evil.html"
                                             << "";
        QTest::newRow("absolute") << "/tmp/evil.html"
                                  << "";
        QTest::newRow("backslash") << "files\\evil.html"
                                   << "";
        QTest::newRow("drive letter") << "C:/evil.html"
                                      << "";
        QTest::newRow("deleted page climbing out") << "page_1.html"
                                                   << R"({"listHelper":["../../sites"]})";
        QTest::newRow("deleted pages not in listHelper") << "page_1.html"
                                                         << R"(["page_1"])";
    }

    void unsafeUploads()
    {
        QFETCH(QString, entry);
        QFETCH(QString, deleteFiles);
        // A prototype of its own with one full upload, so that patches have a base.
        const std::string proto = "proto-nested", project = "proj-nested";
        const std::string full = MakeZip({{"start.html", "safe"}, {"info.xml", Manifest(proto)}});
        const Json before = FStandin->state();
        std::string base;
        for (const auto &p : before["prototypes"])
            if (p["_id"] == proto)
                base = p["baseHash"];
        if (base.empty()) {
            const Answer up =
                Upload(project, proto, UploadParts(full, Md5Upper(full), "", false, Hash32('0')));
            QCOMPARE(PollUntilFinished(project, up.Body["payload"]["taskKey"]), 3);
            base = Md5Upper(full);
        }
        // The shared files are present, so only the unsafe entry or the delete list can cause the
        // refusal.
        const std::string zip = MakeZip(
            {{"data/document.js", "d"}, {"data/styles.css", "s"}, {entry.toStdString(), "evil"}});
        const Answer a = Upload(
            project, proto, UploadParts(zip, base, deleteFiles.toStdString(), true, Hash32('9')));
        // Each row must be refused with a message.
        QVERIFY(a.Code() != 0);
        QVERIFY(!a.Message().empty());
        // Nothing of it was applied: the check still sees the last accepted upload.
        QCOMPARE(Put("/v1/app/prototype/check-axure/" + project + "/" + proto,
                     {{"basedClientHash", QString::fromStdString(base)},
                      {"pageClientHash", QString(32, '0')}})
                     .Body["payload"]["uploadMode"]
                     .dump(),
                 Json("none").dump());
    }

    void oversizedUpload()
    {
        QVERIFY(FStandin->setSettings({{"maxUploadBytes", 4096}}));
        std::string random(8000, '\0'); // does not compress below the limit
        for (auto &c : random)
            c = char(rand());
        // The random bytes keep the zip, and so the request body, above 4096 bytes.
        const std::string zip =
            MakeZip({{"random.bin", random}, {"info.xml", Manifest("proto-demo")}});
        const Answer a = Upload("proj-demo", "proto-demo",
                                UploadParts(zip, Md5Upper(zip), "", false, Hash32('4')));
        // Back to 512 MiB (512 << 20 = 536870912) before the comparison, so a failing QCOMPARE
        // cannot leave the low limit to later tests.
        QVERIFY(FStandin->setSettings({{"maxUploadBytes", 512 << 20}}));
        // An oversized body is refused with envelope code 413.
        QCOMPARE(a.Code(), 413);
    }

    void faults_data()
    {
        QTest::addColumn<Json>("rule");
        QTest::addColumn<int>("status"); // 0: no answer
        QTest::addColumn<int>("code");   // -999: not JSON
        QTest::newRow("status") << Json{{"path", "team"}, {"status", 503}} << 503 << 503;
        QTest::newRow("status and body")
            << Json{{"path", "team"}, {"status", 500}, {"body", "oops"}} << 500 << -999;
        QTest::newRow("code and message")
            << Json{{"path", "team"}, {"code", 401}, {"message", "Expired"}} << 200 << 401;
        QTest::newRow("malformed") << Json{{"path", "team"}, {"malformed", true}} << 200 << -999;
        QTest::newRow("dropped") << Json{{"path", "team"}, {"drop", true}} << 0 << -999;
        // 3000 ms is beyond the 1 s read timeout in faults(), so the client sees no answer.
        QTest::newRow("delay beyond the read timeout")
            << Json{{"path", "team"}, {"delayMs", 3000}} << 0 << -999;
        QTest::newRow("other path untouched")
            << Json{{"path", "check-axure"}, {"status", 503}} << 200 << 0;
        // Rules match whole segments, so "tea" does not touch "team".
        QTest::newRow("part of a segment untouched")
            << Json{{"path", "tea"}, {"status", 503}} << 200 << 0;
        // A rule written with the /apiforapp/v1 base does not match the same segment under /v1.
        QTest::newRow("segments under the other base untouched")
            << Json{{"path", "/apiforapp/v1/team"}, {"status", 503}} << 200 << 0;
        QTest::newRow("other method untouched")
            << Json{{"path", "team"}, {"method", "PUT"}, {"status", 503}} << 200 << 0;
    }

    void faults()
    {
        QFETCH(Json, rule);
        QFETCH(int, status);
        QFETCH(int, code);
        // A count of 1 limits the rule to the one request below, and the request after it shows
        // the rule is used up.
        rule["count"] = 1;
        QVERIFY(FStandin->addFault(rule));
        const std::string target = "/v1/team?" + Query({}, true);
        // A read timeout of 1 s, so the delayed answer counts as no answer (status 0).
        const Answer a = Read(Client(1)->Get(target.c_str(), Headers(FToken)));
        QCOMPARE(a.Status, status);
        // Fault rows without a JSON body expect -999 from Code().
        QCOMPARE(a.Code(), code);
        if (code == 401)
            QCOMPARE(a.Message(), std::string("Expired"));
        // "count" 1: the next request is answered as usual.
        QCOMPARE(Get("/v1/team").Code(), 0);
    }

    void updateCheck()
    {
        const StandinServer::Pairs query{
            {"name", "brevin-for-axure"}, {"version", "1.3.0"}, {"platform", "windows"}};
        QCOMPARE(Get("/v1/software/checkUpdateForBrevinPlugin", query).Code(), 0);
        QVERIFY(FStandin->setSettings({{"update", "forced"}}));
        const Answer forced = Get("/v1/software/checkUpdateForBrevinPlugin", query);
        QCOMPARE(forced.Code(), 1);
        QCOMPARE_JSON(forced.Body["payload"]["stars"], Json(5));
        const QUrl installer(QString::fromStdString(forced.Body["payload"]["downloadURL"]));
        const auto download = Client()->Get(installer.path().toStdString().c_str());
        QVERIFY(download && download->status == 200 && !download->body.empty());
        // A client that already has the offered version is told there is nothing newer.
        QCOMPARE(Get("/v1/software/checkUpdateForBrevinPlugin",
                     {{"name", "brevin-for-axure"}, {"version", "1.4.0"}, {"platform", "windows"}})
                     .Code(),
                 0);
        // Reset so that later tests see no update on offer.
        QVERIFY(FStandin->setSettings({{"update", "none"}}));
    }

    void feedback()
    {
        // Multipart fields as the program sends them. The error and system values keep their
        // trailing CR LF exactly as recorded.
        httplib::MultipartFormDataItems parts{{"version", "1.3.0", "", ""},
                                              {"script", "boom", "", ""},
                                              {"version-display", "Brevin1.3.0", "", ""},
                                              {"screenSize", "(1920,1080)", "", ""},
                                              {"language", "English", "", ""},
                                              {"error", "boom \r\n", "", ""},
                                              {"system", "Linux\r\n", "", ""}};
        // The client version travels in the query, and the recorded report holds it as a field.
        const Answer sent = Read(Client()->Post("/v1/plugin/addLog?clientversion=1.3.0", parts));
        QCOMPARE(sent.Code(), 0);
        const Json reports = FStandin->feedback();
        QCOMPARE(reports.size(), size_t(1));
        QCOMPARE_JSON(reports[0]["error"], Json("boom \r\n"));
        QCOMPARE_JSON(reports[0]["clientversion"], Json("1.3.0"));
        // Without the script part the report is refused.
        parts.erase(parts.begin() + 1);
        QVERIFY(Read(Client()->Post("/v1/plugin/addLog?clientversion=1.3.0", parts)).Code() != 0);

        // The multipart body as Qt writes it (quoted boundary, no part content types).
        auto *multi = new QHttpMultiPart(QHttpMultiPart::FormDataType);
        for (const char *name : {"version", "Email", "script", "version-display", "screenSize",
                                 "language", "error", "system"}) {
            QHttpPart part;
            part.setHeader(QNetworkRequest::ContentDispositionHeader,
                           QStringLiteral("form-data; name=\"%1\"").arg(name));
            part.setBody(QByteArray("value of ") + name);
            multi->append(part);
        }
        QNetworkAccessManager manager;
        // Qt's own multipart writer, with an extra Email part, must be accepted too. The reply
        // owns the multipart, so both go with deleteLater.
        QNetworkReply *reply = manager.post(
            QNetworkRequest(QUrl(FStandin->apiBase() + "plugin/addLog?clientversion=1.3.0")),
            multi);
        multi->setParent(reply);
        QEventLoop loop;
        connect(reply, &QNetworkReply::finished, &loop, &QEventLoop::quit);
        // Blocks until the reply finishes, with no timeout of its own.
        loop.exec();
        QCOMPARE(Json::parse(reply->readAll().toStdString()).value("code", -1), 0);
        reply->deleteLater();
        // Index 1 is Qt's report, after the first accepted one, so the refused report was not
        // recorded.
        QCOMPARE_JSON(FStandin->feedback()[1]["Email"], Json("value of Email"));
    }

    void cleanupTestCase() { FStandin.reset(); }
};

QTEST_GUILESS_MAIN(TestStandin)
#include "TestStandin.moc"
