// The answer readers: envelopes, every payload shape the service client reads, and answers
// of the wrong shape (the service is outside the program; nothing here may throw).

#include "Model/BrevinAnswers.h"

#include <QtTest>

using namespace BrevinAnswers;

namespace
{

// Parses AText as UTF-8 through ReadEnvelope and stops the whole run with qFatal when the text is
// no envelope. Tests that exercise the payload readers can then take a TEnvelope without checking
// an optional each time. Use it only for texts that must be valid envelopes; malformed texts
// belong in malformed_data.
TEnvelope Envelope(const char *AText)
{
    std::optional<TEnvelope> envelope = ReadEnvelope(QString::fromUtf8(AText));
    if (!envelope)
        qFatal("not an envelope: %s", AText);
    // Moving out of the optional avoids copying the envelope's strings, since the optional is
    // dropped on return.
    return std::move(*envelope);
}

} // namespace

// Each slot ending in _data adds rows for the slot of the same name without the suffix, and QtTest
// runs that slot once per row. QTEST_GUILESS_MAIN at the end of the file runs every private slot
// in declaration order.
class TestBrevinAnswers : public QObject
{
    Q_OBJECT
private slots:
    void envelope_data();
    void envelope();
    void malformed_data();
    void malformed();
    void signIn();
    void wrongShapesReadAsDefaults();
    void projectsAppSetsFirstWithNestedFolders();
    void deeplyNestedFoldersAreCut();
    void prototypesFilteredByTypeAndState();
    void uploadMode_data();
    void uploadMode();
    void taskState_data();
    void taskState();
    void pluginUpdate_data();
    void pluginUpdate();
    void uploadAnswer_data();
    void uploadAnswer();
    void weChatConfirmation();
    void ssoURL_data();
    void ssoURL();
};

void TestBrevinAnswers::envelope_data()
{
    QTest::addColumn<QString>("text");
    QTest::addColumn<int>("code");
    QTest::addColumn<QString>("message");
    // The baseline is a success code 0 with an empty message, and an empty payload object does not
    // make the envelope invalid.
    QTest::newRow("success") << R"({"code":0,"message":"","payload":{}})" << 0 << "";
    QTest::newRow("missing code reads as 0") << R"({"message":"m"})" << 0 << "m";
    QTest::newRow("refusal") << R"({"code":401,"message":"token expired"})" << 401
                             << "token expired";
    // 2.0 is a JSON number with no fractional part, so it reads as the integer 2. Compare the
    // "code with a fraction" row in malformed_data, where 0.5 is rejected.
    QTest::newRow("code without a fraction") << R"({"code":2.0,"message":"x"})" << 2 << "x";
    // A message that is not a text reads as empty, but the envelope stays valid and keeps its code
    // of 3.
    QTest::newRow("message not a text") << R"({"code":3,"message":{"a":1}})" << 3 << "";
    // The expected value is decoded explicitly from UTF-8, so the row checks that the reader keeps
    // non-ASCII characters intact rather than only matching bytes.
    QTest::newRow("non-ASCII message")
        << R"({"code":1,"message":"密码错误"})" << 1 << QString::fromUtf8("密码错误");
}

void TestBrevinAnswers::envelope()
{
    QFETCH(QString, text);
    QFETCH(int, code);
    QFETCH(QString, message);
    const std::optional<TEnvelope> envelope = ReadEnvelope(text);
    // The QVERIFY ends the row before the dereferences below when ReadEnvelope returns an empty
    // optional.
    QVERIFY(envelope);
    QCOMPARE(envelope->Code, code);
    QCOMPARE(envelope->Message, message);
}

void TestBrevinAnswers::malformed_data()
{
    QTest::addColumn<QString>("text");
    // Every row below must be rejected. None of them is exactly one JSON object with an integer or
    // absent "code".
    QTest::newRow("empty") << "";
    QTest::newRow("html") << "<html><body>502 Bad Gateway</body></html>";
    QTest::newRow("array") << R"([{"code":0}])";
    QTest::newRow("string") << R"("ok")";
    QTest::newRow("number") << "0";
    QTest::newRow("truncated") << R"({"code":0,"payload":{"token":"abc)";
    // Two objects back to back must fail as a whole rather than read as the first object, whose
    // code 0 would pass for success.
    QTest::newRow("two values") << R"({"code":0}{"code":1})";
    // An object whose "code" is there but is no integer is no envelope either: it must not
    // read as 0 (success) or 1, whatever the payload.
    QTest::newRow("code as text 0") << R"({"code":"0","payload":{"taskKey":"k"}})";
    QTest::newRow("code as text 7") << R"({"code":"7","message":"x"})";
    QTest::newRow("code empty text") << R"({"code":"","payload":{"taskKey":"k"}})";
    QTest::newRow("code null") << R"({"code":null,"payload":{"taskKey":"k"}})";
    QTest::newRow("code false") << R"({"code":false,"payload":{"taskKey":"k"}})";
    QTest::newRow("code true") << R"({"code":true,"payload":{"stars":3}})";
    QTest::newRow("code object") << R"({"code":{},"payload":{"taskKey":"k"}})";
    QTest::newRow("code array") << R"({"code":[0],"payload":{"taskKey":"k"}})";
    // Compare the "code without a fraction" row in envelope_data: 2.0 is accepted, but 0.5 is not
    // an integer.
    QTest::newRow("code with a fraction") << R"({"code":0.5,"payload":{"taskKey":"k"}})";
}

// Each malformed text goes through both ReadEnvelope and ReadUploadAnswer. The upload reader must
// report failure with an empty task key and message, even where the text carries a "taskKey"
// inside its payload.
void TestBrevinAnswers::malformed()
{
    QFETCH(QString, text);
    QVERIFY(!ReadEnvelope(text));
    const TUploadAnswer upload = ReadUploadAnswer(text);
    QVERIFY(!upload.Succeeded);
    QVERIFY(upload.TaskKey.isEmpty());
    QVERIFY(upload.Message.isEmpty());
}

void TestBrevinAnswers::signIn()
{
    // The token and the user fields are read from the nested "user" object. The email member is
    // present but not among the fields this answer is checked for.
    const TSignInAnswer answer = ReadSignIn(Envelope(
        R"({"code":0,"payload":{"token":"t-1","user":{"id":42,"defaultBrevinTeamID":"team-9","email":"a@b"}}})"));
    QCOMPARE(answer.Token, QStringLiteral("t-1"));
    QCOMPARE(answer.UserID, 42);
    QCOMPARE(answer.DefaultBrevinTeamID, QStringLiteral("team-9"));
}

void TestBrevinAnswers::wrongShapesReadAsDefaults()
{
    // Payloads of the wrong kind give empty results, never an exception.
    for (const char *text :
         {R"({"code":0})", R"({"code":0,"payload":"x"})", R"({"code":0,"payload":[1,2]})",
          R"({"code":0,"payload":{"user":"x","apps":{"a":1},"token":null}})"}) {
        // The four texts are: no payload, a text payload, an array payload, and an object whose
        // "user", "apps" and "token" members have the wrong kinds. Every reader must return its
        // default for each of them.
        const TEnvelope envelope = Envelope(text);
        const TSignInAnswer signIn = ReadSignIn(envelope);
        QVERIFY(signIn.Token.isEmpty());
        QCOMPARE(signIn.UserID, 0);
        QVERIFY(ReadProjects(envelope).isEmpty());
        QCOMPARE(ReadUploadMode(envelope), umNone);
        QVERIFY(!ReadShouldUpdate(envelope));
        QVERIFY(ReadCreatedID(envelope).isEmpty());
    }
    // ReadTeams expects an array payload, so an object payload yields an empty list rather than
    // one entry.
    QVERIFY(ReadTeams(Envelope(R"({"code":0,"payload":{"name":"x"}})")).isEmpty());
    // Array elements of the wrong kind become empty entries rather than being dropped.
    const QList<TTeam> teams =
        ReadTeams(Envelope(R"({"code":0,"payload":[5,{"name":"N","id":12}]})"));
    // The number 5 still takes a slot as a default-constructed TTeam, so indexes match the
    // service's array.
    QCOMPARE(teams.size(), 2);
    QCOMPARE(teams[0], TTeam());
    // The numeric id 12 is read as the text "12".
    QCOMPARE(teams[1], (TTeam{"N", "12"}));
    // Numbers as texts and texts as numbers.
    const TSignInAnswer mixed =
        ReadSignIn(Envelope(R"({"payload":{"token":123,"user":{"id":"77"}}})"));
    // A numeric token becomes its decimal text, and the text "77" becomes the integer user ID.
    QCOMPARE(mixed.Token, QStringLiteral("123"));
    QCOMPARE(mixed.UserID, 77);
    // 1e30 is far beyond int, so the reader clamps the user ID to the largest int instead of
    // wrapping or falling back to 0.
    QCOMPARE(ReadSignIn(Envelope(R"({"payload":{"user":{"id":1e30}}})")).UserID,
             std::numeric_limits<int>::max());
}

void TestBrevinAnswers::projectsAppSetsFirstWithNestedFolders()
{
    // The service order is P1, F1, P2, F2. ReadProjects moves entries with isAppSet true to the
    // front and keeps the relative order inside each group, so the result is f1, f2, p1, p2.
    const TBrevinMpProjectList projects = ReadProjects(Envelope(R"({"code":0,"payload":{"apps":[
        {"name":"P1","_id":"p1"},
        {"name":"F1","_id":"f1","isAppSet":true,"children":[
            {"name":"F1a","_id":"f1a","isAppSet":true,"children":[{"name":"Deep","_id":"deep"}]},
            {"name":"P3","_id":"p3"}]},
        {"name":"P2","_id":"p2","children":[{"name":"ignored","_id":"x"}]},
        {"name":"F2","_id":"f2","isAppSet":true}]}})"));
    QStringList order;
    for (const auto &project : projects)
        order << project->ID;
    QCOMPARE(order, (QStringList{"f1", "f2", "p1", "p2"}));

    // After the reordering, index 0 is folder F1.
    const TBrevinMpProjectPtr f1 = projects[0];
    QVERIFY(f1->IsAppSet);
    // A folder is read with Collapse set to true.
    QVERIFY(f1->Collapse);
    QCOMPARE(f1->AppSets.size(), 2);
    // Children keep the order of the answer; they are never sorted.
    QCOMPARE(f1->AppSets[0]->ID, QStringLiteral("f1a"));
    QCOMPARE(f1->AppSets[1]->ID, QStringLiteral("p3"));
    // Parent is a weak reference back to the containing folder. lock() yields the owning pointer,
    // or null for a top-level entry.
    QCOMPARE(f1->AppSets[0]->Parent.lock(), f1);
    const TBrevinMpProjectPtr deep = f1->AppSets[0]->AppSets[0];
    QCOMPARE(deep->Name, QStringLiteral("Deep"));
    // The grandchild's Parent is the inner folder f1a, not the top folder, so the parent links
    // follow every level of nesting.
    QCOMPARE(deep->Parent.lock(), f1->AppSets[0]);
    // A plain project's "children" are not read.
    QVERIFY(projects[3]->AppSets.isEmpty());
    // projects[2] is P1, a top-level entry, so its Parent is empty.
    QVERIFY(!projects[2]->Parent.lock());
}

void TestBrevinAnswers::deeplyNestedFoldersAreCut()
{
    // Hostile answers nesting far deeper than any real tree must not exhaust the stack:
    // absurd nesting is no JSON answer at all, and folders are read 64 levels deep.
    const auto nested = [](int AFolders) {
        // The lambda builds AFolders nested folder objects, each opening a "children" array, and
        // then closes them all. For example, nested(2) yields two opening "children":[ runs
        // followed by "]}]}" and the final "]}}".
        QByteArray text = R"({"payload":{"apps":[)";
        for (int i = 0; i < AFolders; ++i)
            text += R"({"isAppSet":true,"_id":"f","children":[)";
        for (int i = 0; i < AFolders; ++i)
            text += "]}";
        return text + "]}}";
    };
    // 100000 levels must make ReadEnvelope return empty rather than recurse until the stack runs
    // out. The upload reader must fail on the same text.
    QVERIFY(!ReadEnvelope(QString::fromLatin1(nested(100000))));
    QVERIFY(!ReadUploadAnswer(QString::fromLatin1(nested(100000))).Succeeded);

    // 200 levels is still accepted as JSON, so only the folder cut applies here. The one top
    // folder comes back as one entry.
    const TBrevinMpProjectList projects = ReadProjects(Envelope(nested(200).constData()));
    QCOMPARE(projects.size(), 1);
    int levels = 0;
    // The loop walks the first-child chain and counts each node that still has children. The count
    // equals MaxFolderDepth, so the deepest node kept has an empty AppSets.
    for (TBrevinMpProjectPtr p = projects[0]; !p->AppSets.isEmpty(); p = p->AppSets[0])
        ++levels;
    QCOMPARE(levels, TBrevinMpProject::MaxFolderDepth);
}

void TestBrevinAnswers::prototypesFilteredByTypeAndState()
{
    // Only entries of type "sub-axure-app" whose state is 0 or absent are kept. "archived" (state
    // 1) and "other" (another type) are dropped, and the kept ones keep the answer's order.
    const TBrevinPrototypeList prototypes = ReadPrototypes(Envelope(R"({"code":0,"payload":[
        {"name":"kept","_id":"a","type":"sub-axure-app","state":0},
        {"name":"archived","_id":"b","type":"sub-axure-app","state":1},
        {"name":"other","_id":"c","type":"sub-sketch-app","state":0},
        {"name":"kept too","_id":"d","type":"sub-axure-app"}]})"));
    QCOMPARE(prototypes.size(), 2);
    QCOMPARE(prototypes[0]->ID, QStringLiteral("a"));
    // PrototypeType keeps the service's type text exactly as given.
    QCOMPARE(prototypes[0]->PrototypeType, QStringLiteral("sub-axure-app"));
    QCOMPARE(prototypes[1]->Name, QStringLiteral("kept too"));
}

void TestBrevinAnswers::uploadMode_data()
{
    QTest::addColumn<QString>("mode");
    QTest::addColumn<int>("expected");
    // The mode must match a lowercase text exactly. Case differences, surrounding blanks and
    // non-text values all read as umNone.
    QTest::newRow("full") << R"("full")" << int(umFull);
    QTest::newRow("patch") << R"("patch")" << int(umPatch);
    QTest::newRow("none") << R"("none")" << int(umNone);
    QTest::newRow("capital F") << R"("Full")" << int(umNone);
    QTest::newRow("blank around") << R"(" full")" << int(umNone);
    QTest::newRow("not a text") << "1" << int(umNone);
}

void TestBrevinAnswers::uploadMode()
{
    QFETCH(QString, mode);
    QFETCH(int, expected);
    // %1 is inserted raw into the JSON, so each row carries its own quotes, and the "not a text"
    // row puts a bare number in.
    const QString text = QStringLiteral(R"({"code":0,"payload":{"uploadMode":%1}})").arg(mode);
    // Envelope takes a const char pointer. The QByteArray from toUtf8 lives until the end of the
    // full expression, so the pointer stays valid during the call.
    QCOMPARE(int(ReadUploadMode(Envelope(text.toUtf8().constData()))), expected);
}

void TestBrevinAnswers::taskState_data()
{
    QTest::addColumn<int>("code");
    QTest::addColumn<int>("expected"); // -1: failure
    QTest::newRow("running") << 0 << int(tsRunning);
    QTest::newRow("finished") << 2 << int(tsFinished);
    QTest::newRow("refused") << 1 << -1;
    QTest::newRow("other") << 500 << -1;
}

void TestBrevinAnswers::taskState()
{
    QFETCH(int, code);
    QFETCH(int, expected);
    // The envelope is built directly with only Code set, because ReadTaskState is fed nothing but
    // the code here. Code 0 gives running, code 2 gives finished, and any other code gives no
    // state.
    TEnvelope envelope;
    envelope.Code = code;
    const std::optional<TCheckUploadZipTaskType> state = ReadTaskState(envelope);
    // An empty optional maps to -1 so that it can be compared with the "expected" column.
    QCOMPARE(state ? int(*state) : -1, expected);
}

void TestBrevinAnswers::pluginUpdate_data()
{
    QTest::addColumn<QString>("text");
    QTest::addColumn<int>("type"); // -1: failure
    QTest::addColumn<QString>("result");
    // Code 0 means no newer version, and Text is the service's message. Code 1 maps stars 1, 3 and
    // 5 to normal, important and forced, and Text is the download URL. Any other code gives no
    // answer at all.
    QTest::newRow("no newer version")
        << R"({"code":0,"message":"latest"})" << int(utNone) << "latest";
    QTest::newRow("normal") << R"({"code":1,"payload":{"stars":1,"downloadURL":"u1"}})"
                            << int(utNormal) << "u1";
    QTest::newRow("important") << R"({"code":1,"payload":{"stars":3,"downloadURL":"u3"}})"
                               << int(utImportant) << "u3";
    QTest::newRow("forced") << R"({"code":1,"payload":{"stars":5,"downloadURL":"u5"}})"
                            << int(utForce) << "u5";
    // Stars outside 1, 3 and 5 still give an answer, typed utNone but carrying the URL.
    QTest::newRow("unexpected stars")
        << R"({"code":1,"payload":{"stars":4,"downloadURL":"u4"}})" << int(utNone) << "u4";
    // The text "3" is read as the number 3, like the numeric texts in wrongShapesReadAsDefaults.
    QTest::newRow("stars as text")
        << R"({"code":1,"payload":{"stars":"3","downloadURL":"u"}})" << int(utImportant) << "u";
    QTest::newRow("refused") << R"({"code":9,"message":"no"})" << -1 << "";
}

void TestBrevinAnswers::pluginUpdate()
{
    QFETCH(QString, text);
    QFETCH(int, type);
    QFETCH(QString, result);
    const std::optional<TPluginUpdateAnswer> answer =
        ReadPluginUpdate(Envelope(text.toUtf8().constData()));
    // An empty optional maps to -1. Text is checked only when there is an answer, so "refused"
    // rows need no result.
    QCOMPARE(answer ? int(answer->UpdateType) : -1, type);
    if (answer)
        QCOMPARE(answer->Text, result);
}

void TestBrevinAnswers::uploadAnswer_data()
{
    QTest::addColumn<QString>("text");
    QTest::addColumn<bool>("succeeded");
    QTest::addColumn<QString>("taskKey");
    QTest::addColumn<QString>("message");
    // Success needs code 0 and an object payload holding "taskKey". The message is copied through
    // in every case.
    QTest::newRow("task key") << R"({"code":0,"payload":{"taskKey":"k-1"}})" << true << "k-1"
                              << "";
    QTest::newRow("refused") << R"({"code":3,"message":"too large"})" << false << ""
                             << "too large";
    // Code 0 with no payload is still a failure, so a success code alone never yields a task key.
    QTest::newRow("no payload") << R"({"code":0,"message":"odd"})" << false << ""
                                << "odd";
    // A text payload is not read as a task key, and the message stays empty because the answer has
    // none.
    QTest::newRow("payload not an object") << R"({"code":0,"payload":"k"})" << false << ""
                                           << "";
}

void TestBrevinAnswers::uploadAnswer()
{
    QFETCH(QString, text);
    QFETCH(bool, succeeded);
    QFETCH(QString, taskKey);
    QFETCH(QString, message);
    const TUploadAnswer answer = ReadUploadAnswer(text);
    QCOMPARE(answer.Succeeded, succeeded);
    QCOMPARE(answer.TaskKey, taskKey);
    QCOMPARE(answer.Message, message);
}

void TestBrevinAnswers::weChatConfirmation()
{
    // Only a wxCode of 1 confirms the login. A wxCode of 0 or a missing one leaves Confirmed
    // false, so the caller keeps polling.
    QVERIFY(!ReadWeChatLogin(Envelope(R"({"code":0,"payload":{"wxCode":0}})")).Confirmed);
    QVERIFY(!ReadWeChatLogin(Envelope(R"({"code":0,"payload":{}})")).Confirmed);
    const TExternalLoginAnswer confirmed = ReadWeChatLogin(
        Envelope(R"({"code":0,"payload":{"wxCode":1,"token":"w","user":{"email":"e@x"}}})"));
    // When confirmed, the token and the email are read from the same payload, the email from its
    // nested "user" object.
    QVERIFY(confirmed.Confirmed);
    QCOMPARE(confirmed.Email, QStringLiteral("e@x"));
    QCOMPARE(confirmed.Token, QStringLiteral("w"));
}

void TestBrevinAnswers::ssoURL_data()
{
    QTest::addColumn<QString>("text");
    QTest::addColumn<bool>("expected");
    // ReadSSOURL is true only for code 0 together with the exact payload text "bar". Any other
    // text, a failure code or a missing payload is false.
    QTest::newRow("bar") << R"({"code":0,"payload":"bar"})" << true;
    QTest::newRow("other text") << R"({"code":0,"payload":"baz"})" << false;
    QTest::newRow("bar with failure code") << R"({"code":1,"payload":"bar"})" << false;
    QTest::newRow("no payload") << R"({"code":0})" << false;
}

void TestBrevinAnswers::ssoURL()
{
    QFETCH(QString, text);
    QFETCH(bool, expected);
    QCOMPARE(ReadSSOURL(Envelope(text.toUtf8().constData())), expected);
}

// QTEST_GUILESS_MAIN creates a QCoreApplication with no GUI, which is enough for these pure
// readers, and runs every private slot.
QTEST_GUILESS_MAIN(TestBrevinAnswers)
#include "TestBrevinAnswers.moc"
