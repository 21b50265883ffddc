#pragma once

// Starts brevin-standin (the local stand-in of the Brevin service) on a free loopback port
// for one test, and stops it in the destructor.
//
//     #include "support/StandinServer.h"
//     StandinServer standin;                       // demo seed, stand-in defaults
//     QVERIFY2(standin.start(), qPrintable(standin.errorString()));
//     model->SetPrivateDeploymentApi(standin.baseUrl());   // or use apiBase()
//
// Seeding. Without a seed the stand-in loads its demo seed:
//   accounts   demo@example.com / demo1234 (mobile 13800000000, id 1001, default team
//              team-demo) and alice@example.com / alice1234 (mobile 13900000000, id 1002,
//              default team team-alice)
//   team-demo  "Demo team" (demo and alice):
//                proj-demo "Demo project" with the prototypes proto-demo ("sub-axure-app",
//                  state 0), proto-archived (state 1) and proto-doc (type "sub-doc-app");
//                folder-demo "Demo folder" (an app set) holding proj-nested (prototype
//                  proto-nested) and the folder folder-inner, which holds proj-deep;
//                proj-empty "Empty project" (no prototypes)
//   team-alice "Alice's team" (alice only): proj-alice with proto-alice
// A seed of your own is a JSON file passed with setSeed() (or "--seed FILE"):
//   {"accounts": [{"email": "a@x.org", "password": "pw", "mobile": "139...", "id": 7,
//                  "name": "A", "defaultTeam": "t1", "tokens": ["fixed-token"]}],
//    "teams": [{"id": "t1", "name": "T", "members": ["a@x.org"], "projects": [
//        {"id": "p1", "name": "P", "prototypes": [{"id": "q1", "name": "Q", "type":
//         "sub-axure-app", "state": 0, "baseHash": "", "pageHash": ""}]},
//        {"id": "f1", "name": "F", "isAppSet": true, "children": [ ...projects... ]}]}],
//    "settings": {"polls": 2, "update": "none", "updateVersion": "1.4.0",
//                 "maxUploadBytes": 536870912}}
// Identifiers are 1 to 64 letters, digits, "-" or "_". Extra accounts and fixed tokens also
// come from arguments: "--account EMAIL:PASSWORD" (member of every seeded team) and
// "--token TOKEN[:EMAIL]". issueToken() hands out a valid token without signing in.
//
// Behaviour switches: setSettings({"polls": N}) sets how many task polls answer "running"
// before "finished" (default 2); {"update": "none"|"normal"|"important"|"forced"} the update
// check's answer; {"maxUploadBytes": N} the largest accepted request body.
//
// Fault switches (addFault() with a JSON rule, or "--fault path=...;..." on the command
// line). A rule selects requests by "path" (one or more whole segments of the request
// path, such as "user/signin", "team", "check-axure", "async/prototype/update-axure",
// "get-axure", "checkUpdateForBrevinPlugin", "plugin/addLog"; "team" does not match
// "team-demo"; absent or "*" for all) and optionally "method", and says what happens:
//   {"path": "team", "status": 503}                      HTTP 503 with an envelope
//   {"path": "team", "status": 500, "body": "oops"}       HTTP 500 with exactly that body
//   {"path": "team", "code": 401, "message": "Expired"}   HTTP 200, envelope code 401
//   {"path": "check-axure", "malformed": true}            HTTP 200, truncated JSON
//   {"path": "check-axure", "body": "{\"code\":0,\"payload\":{\"uploadMode\":\"patch\"}}"}
//   {"path": "get-axure", "delayMs": 5000}                answers normally 5 s later
//   {"path": "update-axure", "drop": true}                connection reset, no answer
// "count": N limits a rule to the next N matching requests (default: all of them); the
// first matching rule wins; clearFaults() removes every rule. The stand-in's
// administration paths ("/standin/...") are never faulted. Qt resends a request once when
// its connection drops before any answer, so a "drop" that the program should notice needs
// no "count" or a "count" of at least 2.
//
// The stand-in records every service request it receives (method, path, query in order,
// headers, urlencoded form fields and multipart parts in order): requests().
// Set BREVIN_STANDIN_LOG=1 to see its one-line-per-request log on standard error.

#include <nlohmann/json.hpp>

#include <QList>
#include <QPair>
#include <QProcess>
#include <QString>
#include <QStringList>

class StandinServer
{
public:
    using Json = nlohmann::ordered_json;
    using Pairs = QList<QPair<QString, QString>>;

    static QString demoEmail() { return QStringLiteral("demo@example.com"); }
    static QString demoPassword() { return QStringLiteral("demo1234"); }
    static QString demoMobile() { return QStringLiteral("13800000000"); }
    // The signing secret the program is built with (and the stand-in's default).
    static QString defaultSecret()
    {
        return QStringLiteral("me7k5ldlpg1by2l3ca5apx8385berw61mx3ewc7b");
    }
    // The app header the program of version AVersion sends, the same on every platform (the
    // stand-in takes any version).
    static QString appHeaderValue(const QString &AVersion = QStringLiteral("1.3.0"))
    {
        return QStringLiteral("brevin-for-axure|%1|windows").arg(AVersion);
    }

    // Extra command-line arguments for brevin-standin (see brevin-standin --help).
    explicit StandinServer(const QStringList &AArguments = {});
    ~StandinServer();
    StandinServer(const StandinServer &) = delete;
    StandinServer &operator=(const StandinServer &) = delete;

    // Uses a seed file instead of the demo seed; call before start().
    void setSeed(const Json &ASeed);

    // Starts the process and waits (up to 10 s) until it answers; false with errorString().
    bool start();
    void stop();
    bool isRunning() const;
    QString errorString() const { return FError; }

    QString baseUrl() const { return FBaseUrl; }          // "http://127.0.0.1:PORT"
    QString apiBase() const { return FBaseUrl + "/v1/"; } // public-service API base
    QString privateApiBase() const { return FBaseUrl + "/apiforapp/v1/"; }
    int port() const { return FPort; }

    // Administration; each is false (or empty) when the stand-in refused or did not answer.
    bool addFault(const Json &ARule);
    bool clearFaults();
    bool setSettings(const Json &ASettings);
    bool confirmQrTicket(const QString &ATicket, const QString &AEmail = demoEmail());
    bool linkPluginCode(const QString &ACode, const QString &AEmail = demoEmail());
    QString issueToken(const QString &AEmail = demoEmail());
    Json requests();
    // The recorded requests whose path contains APathPart.
    int requestCount(const QString &APathPart);
    bool clearRequests();
    Json feedback();
    Json state();
    // Any administration call: the answer's envelope, or null when there was none.
    Json admin(const QString &AMethod, const QString &APath, const Json &ABody = nullptr);

    // Signing, for tests that talk to the stand-in with raw requests. sign() is the
    // signature of a pair list (canonical text "name=value" sorted by UTF-16 code units,
    // joined by "&", then "&key=" + secret, MD5 in upper case); signedQuery() appends a
    // fresh "nonceStr" and its "sign" and percent-encodes the whole query.
    static QString sign(const Pairs &APairs, const QString &ASecret = defaultSecret());
    static QString signedQuery(Pairs APairs, const QString &ASecret = defaultSecret());
    static QString randomNonce();

private:
    QStringList FArguments;
    QString FSeedFile;
    QProcess FProcess;
    int FHostId = 0; // the process started by the test host (under Wine)
    QString FBaseUrl;
    int FPort = 0;
    QString FError;
};
