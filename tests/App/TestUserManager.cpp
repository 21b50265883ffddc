// The user profile and the user manager: the flows of signing in, switching users, logging
// out and restarting, the "lastSaveDate" rule, damaged profiles, and renewing a remembered
// sign-in against brevin-standin.

#include "App/UserManager.h"
#include "Corvane/AppPaths.h"
#include "Corvane/Clock.h"
#include "Language/LanguageManager.h"
#include "Language/MessageID.h"
#include "Model/BrevinModel.h"
#include "support/StandinServer.h"

#include <QFile>
#include <QtTest>

using Json = nlohmann::ordered_json;

namespace
{

// The users' addresses in the profile's list order, so each comparison checks order as well as
// membership.
QStringList Emails(const TUserProfile &AProfile)
{
    QStringList emails;
    for (const TUserInfo *user : AProfile.UserList())
        emails << user->Email();
    return emails;
}

const QString Alice = QStringLiteral("alice@example.com");
const QString AlicePassword = QStringLiteral("alice1234");

} // namespace

class TestUserManager : public QObject
{
    Q_OBJECT

    StandinServer FStandin;
    std::unique_ptr<TBrevinModel> FModel;

    // Where TUserProfile keeps its file; init deletes it before each case.
    QString ProfileFile() const
    {
        return GetAppDataDir() + PathDelim() + QStringLiteral("BrevinForAxure.dat");
    }

    // Signs in and waits for the answer; the failure text, or "" on success.
    QString Login(TUserManager &AManager, const QString &AEmail, const QString &APassword)
    {
        // Set by either callback, so the wait below ends on success and on failure alike.
        bool done = false;
        QString failure;
        AManager.Login(
            AEmail, APassword, [&] { done = true; },
            [&](const QString &AText) {
                // An empty failure text becomes "<empty>", so a failure with no text is not
                // mistaken for the "" that means success.
                failure = AText.isEmpty() ? QStringLiteral("<empty>") : AText;
                done = true;
            });
        // The wait spins the event loop for up to ten seconds; "<no answer>" makes a hang fail as
        // a readable mismatch instead of blocking the run.
        if (!QTest::qWaitFor([&] { return done; }, 10000))
            return QStringLiteral("<no answer>");
        return failure;
    }

private slots:
    void initTestCase();
    void init();
    void cleanupTestCase();

    void firstStartCreatesTheProfile();
    void signingInAsABThenA();
    void emailsDifferingInCaseAreDifferentUsers();
    void logoutAndRestartKeepOnlyTheEmail();
    void lastSaveDate_data();
    void lastSaveDate();
    void clockSetBack();
    void damagedProfiles();
    void renewingARememberedSignIn();
    void failedSignInChangesNothing();
    void currentUserFromTheProfilesOwnEntry();
};

void TestUserManager::initTestCase()
{
    QVERIFY2(FStandin.start(), qPrintable(FStandin.errorString()));
    InitLanguageModule();
    QVERIFY(GetLanguageManager()->LoadDefaultLanguage());
    TBrevinServiceConfig config = TBrevinServiceConfig::Defaults();
    config.PrivateApi = FStandin.baseUrl();
    FModel = std::make_unique<TBrevinModel>(config, false);
}

void TestUserManager::init()
{
    // Undoes a clock override that clockSetBack installs, so a case that fails midway cannot leave
    // time shifted for the next one.
    TClock::Set(nullptr);
    QFile::remove(ProfileFile());
    // failedSignInChangesNothing adds a fault, and the path checks read the last logged request,
    // so both are reset for every case.
    FStandin.clearFaults();
    FStandin.clearRequests();
}

void TestUserManager::cleanupTestCase()
{
    TClock::Set(nullptr);
    FModel.reset();
    FStandin.stop();
    FinalizeLanguageModule();
}

void TestUserManager::firstStartCreatesTheProfile()
{
    {
        // With no profile file present, constructing the manager writes one before any sign-in.
        TUserManager manager(FModel.get());
        QVERIFY(QFile::exists(ProfileFile())); // written at once
        QVERIFY(!manager.CurrentUser());
        bool failed = false;
        QString text = QStringLiteral("unset");
        // With no current user, the failure callback runs synchronously with an empty text; the
        // success callback fails the test if it is ever reached.
        manager.CheckOnlineLogin([] { QFAIL("no user to renew"); },
                                 [&](const QString &AText) {
                                     failed = true;
                                     text = AText;
                                 });
        QVERIFY(failed); // at once, without a service call
        QCOMPARE(text, QString());
    }
    // The file is encrypted: no member name can be read in it.
    QFile file(ProfileFile());
    QVERIFY(file.open(QIODevice::ReadOnly));
    QVERIFY(!file.readAll().contains("version"));

    // A fresh profile reads the file written above; ordered_json keeps members in their stored
    // order, which the list comparison relies on.
    TUserProfile profile;
    const Json &data = profile.Data();
    QStringList members;
    for (const auto &[name, value] : data.items())
        members << QString::fromStdString(name);
    // No "lastUser" member yet, because nobody has signed in; compare the four members checked
    // after a sign-in.
    QCOMPARE(members, (QStringList{"version", "lastSaveDate", "users"}));
    QVERIFY(data.at("version") == "1.0");
    // Compared with the real date, since init cleared any clock override.
    QCOMPARE(QString::fromStdString(data.at("lastSaveDate").get<std::string>()),
             QDate::currentDate().toString(QStringLiteral("yyyy-MM-dd")));
    QVERIFY(data.at("users").is_array() && data.at("users").empty());
}

void TestUserManager::signingInAsABThenA()
{
    // Kept outside the block so the restarted manager's token can be checked against it.
    QString token;
    {
        TUserManager manager(FModel.get());
        // Signing in as demo, then Alice, then demo again moves the returning user to the front
        // without a second entry, as the two list checks below show.
        QCOMPARE(Login(manager, StandinServer::demoEmail(), StandinServer::demoPassword()),
                 QString());
        QCOMPARE(Login(manager, Alice, AlicePassword), QString());
        QCOMPARE(Emails(*manager.UserProfile()), (QStringList{Alice, StandinServer::demoEmail()}));
        QCOMPARE(Login(manager, StandinServer::demoEmail(), StandinServer::demoPassword()),
                 QString());

        QCOMPARE(Emails(*manager.UserProfile()), (QStringList{StandinServer::demoEmail(), Alice}));
        QCOMPARE(manager.UserProfile()->LastUser()->Email(), StandinServer::demoEmail());
        QCOMPARE(manager.CurrentUser()->Email(), StandinServer::demoEmail());
        QCOMPARE(manager.CurrentUser()->Password(), StandinServer::demoPassword());
        token = manager.CurrentUser()->Token();
        // After a successful sign-in the model holds the same token as the current user.
        QCOMPARE(token, FModel->Token());
    }

    // What the file holds: each value encrypted, users most recent first, the last user.
    TUserProfile profile;
    const Json &data = profile.Data();
    QStringList members;
    for (const auto &[name, value] : data.items())
        members << QString::fromStdString(name);
    QCOMPARE(members, (QStringList{"version", "lastSaveDate", "users", "lastUser"}));
    const Json &first = data.at("users").at(0);
    QStringList fields;
    for (const auto &[name, value] : first.items())
        fields << QString::fromStdString(name);
    QCOMPARE(fields, (QStringList{"email", "password", "token"}));
    // The stored address differs from the plain one, yet decrypts back to it.
    QCOMPARE(profile.DecryptValue(QString::fromStdString(first.at("email").get<std::string>())),
             StandinServer::demoEmail());
    QVERIFY(QString::fromStdString(first.at("email").get<std::string>()) !=
            StandinServer::demoEmail());
    QCOMPARE(profile.DecryptValue(QString::fromStdString(data.at("lastUser").get<std::string>())),
             StandinServer::demoEmail());

    // A restart makes the last user current again, with password and token.
    TUserManager restarted(FModel.get());
    QVERIFY(restarted.CurrentUser());
    QCOMPARE(restarted.CurrentUser()->Email(), StandinServer::demoEmail());
    QCOMPARE(restarted.CurrentUser()->Password(), StandinServer::demoPassword());
    // The token comes back from the file without a new sign-in.
    QCOMPARE(restarted.CurrentUser()->Token(), token);
    QCOMPARE(Emails(*restarted.UserProfile()), (QStringList{StandinServer::demoEmail(), Alice}));
}

void TestUserManager::emailsDifferingInCaseAreDifferentUsers()
{
    // SetCurrentUser alone, without a sign-in, puts the user at the front of the profile's list.
    TUserManager manager(FModel.get());
    const TUserInfo upper(QStringLiteral("Ann@Example.com"), QString(), QStringLiteral("t1"));
    const TUserInfo lower(QStringLiteral("ann@example.com"), QString(), QStringLiteral("t2"));
    manager.SetCurrentUser(&upper);
    manager.SetCurrentUser(&lower);
    // Addresses are compared case-sensitively, so there are two entries, the one set last first.
    QCOMPARE(Emails(*manager.UserProfile()), (QStringList{"ann@example.com", "Ann@Example.com"}));

    // A user without an e-mail address (a sign-in that gave none) is current but not listed.
    const TUserInfo anonymous(QString(), QString(), QStringLiteral("t3"));
    manager.SetCurrentUser(&anonymous);
    QCOMPARE(manager.CurrentUser()->Token(), QStringLiteral("t3"));
    QCOMPARE(Emails(*manager.UserProfile()), (QStringList{"ann@example.com", "Ann@Example.com"}));
}

void TestUserManager::logoutAndRestartKeepOnlyTheEmail()
{
    {
        TUserManager manager(FModel.get());
        QCOMPARE(Login(manager, Alice, AlicePassword), QString());
        QCOMPARE(Login(manager, StandinServer::demoEmail(), StandinServer::demoPassword()),
                 QString());
        int raised = 0;
        // The logout handler runs exactly once for one Logout call.
        manager.SetOnLogout([&] { ++raised; });
        manager.Logout();
        QCOMPARE(raised, 1);
        QVERIFY(!manager.CurrentUser());
        // After logout the last user keeps only its address: password and token are cleared, and
        // the list order is unchanged.
        const TUserInfo *last = manager.UserProfile()->LastUser();
        QVERIFY(last);
        QCOMPARE(last->Email(), StandinServer::demoEmail());
        QVERIFY(last->Password().isEmpty());
        QVERIFY(last->Token().isEmpty());
        QCOMPARE(Emails(*manager.UserProfile()), (QStringList{StandinServer::demoEmail(), Alice}));
    }

    // On restart the last user becomes current again even though only its address survives.
    TUserManager restarted(FModel.get());
    QVERIFY(restarted.CurrentUser());
    QCOMPARE(restarted.CurrentUser()->Email(), StandinServer::demoEmail());
    QVERIFY(restarted.CurrentUser()->Password().isEmpty());
    QVERIFY(restarted.CurrentUser()->Token().isEmpty());
    // The other user keeps what it had.
    QCOMPARE(restarted.UserProfile()->UserList().Items(1)->Password(), AlicePassword);

    // Renewing then signs in with an empty password, which the service refuses.
    FStandin.clearRequests();
    QString failure;
    bool done = false;
    // With an address but neither password nor token, renewal goes to the sign-in path, as the
    // last request's path shows, and the service's refusal text is passed on.
    restarted.CheckOnlineLogin([&] { done = true; },
                               [&](const QString &AText) {
                                   failure = AText;
                                   done = true;
                               });
    QTRY_VERIFY(done);
    QCOMPARE(failure, QStringLiteral("The account or the password is wrong."));
    QCOMPARE(QString::fromStdString(FStandin.requests().back()["path"].get<std::string>()),
             QStringLiteral("/apiforapp/v1/user/signin"));
}

// Each row gives the stored date and whether the user survives reading: dates after today drop the
// users, past, unreadable and missing dates keep them.
void TestUserManager::lastSaveDate_data()
{
    QTest::addColumn<QString>("date"); // "" : no member
    QTest::addColumn<bool>("kept");
    const QDate today = QDate::currentDate();
    QTest::newRow("today") << today.toString(QStringLiteral("yyyy-MM-dd")) << true;
    QTest::newRow("last year") << today.addYears(-1).toString(QStringLiteral("yyyy-MM-dd")) << true;
    QTest::newRow("tomorrow") << today.addDays(1).toString(QStringLiteral("yyyy-MM-dd")) << false;
    // Not zero-padded yet still read as a date, e.g. "<next year>-1-5" is 5 January next year,
    // later than today, so the user is dropped.
    QTest::newRow("single digits, next year")
        << QStringLiteral("%1-1-5").arg(today.year() + 1) << false;
    // Not in yyyy-MM-dd form, so it is not taken as a future date and the user stays.
    QTest::newRow("unreadable") << "25/01/2021" << true;
    QTest::newRow("missing") << "" << true;
}

void TestUserManager::lastSaveDate()
{
    QFETCH(QString, date);
    QFETCH(bool, kept);
    {
        TUserManager manager(FModel.get());
        // Stores one user so there is something to keep or drop.
        const TUserInfo user(QStringLiteral("a@x.org"), QStringLiteral("pw"), QStringLiteral("tk"));
        manager.SetCurrentUser(&user);
    }
    {
        // Rewrite the date as stored (the profile's own Save always writes today).
        TUserProfile profile;
        if (date.isEmpty())
            profile.Data().erase("lastSaveDate");
        else
            profile.Data()["lastSaveDate"] = date.toStdString();
        // Calling the base class's Save by its qualified name skips the profile's override, so the
        // hand-written date reaches the file.
        profile.TSecurityOptionBase::Save();
    }
    TUserProfile reopened;
    // When the date is rejected the whole user list goes, not only the last user.
    QCOMPARE(reopened.UserList().Count(), kept ? 1 : 0);
    QCOMPARE(reopened.LastUser() != nullptr, kept);
}

void TestUserManager::clockSetBack()
{
    // Saved on a day that, after the computer's clock was set back, lies in the future.
    TClock::Set([] { return QDateTime::currentDateTime().addDays(3); });
    {
        // Signing in while the clock runs three days ahead stores a save date three days after the
        // real today.
        TUserManager manager(FModel.get());
        QCOMPARE(Login(manager, Alice, AlicePassword), QString());
    }
    // With the real clock back, the stored date lies in the future, so the profile is read with no
    // users and no last user.
    TClock::Set(nullptr);
    TUserManager manager(FModel.get());
    QVERIFY(!manager.CurrentUser());
    QCOMPARE(manager.UserProfile()->UserList().Count(), 0);
    QVERIFY(!manager.UserProfile()->LastUser());
}

void TestUserManager::damagedProfiles()
{
    // A foreign file: the default profile, written back at once.
    {
        // init removes only the file, so the folder may be missing before this write.
        QDir().mkpath(GetAppDataDir());
        QFile file(ProfileFile());
        QVERIFY(file.open(QIODevice::WriteOnly));
        // Readable JSON but not the profile's encrypted form; reading yields the empty default
        // profile.
        file.write("{\"users\": [] } plain text, not ours");
    }
    {
        TUserProfile profile;
        QCOMPARE(profile.UserList().Count(), 0);
        QVERIFY(!profile.LastUser());
    }

    // Values that cannot be decrypted read as empty; members of the wrong kind end the reading
    // of their entry, keeping the e-mail address read so far; non-objects are skipped.
    {
        TUserProfile profile;
        // Values encrypted by the profile itself, so reading them back decrypts them.
        const QString email = profile.EncryptValue(QStringLiteral("kept@x.org"));
        Json users = Json::array();
        // The number in "password" ends this entry's reading: the address is kept, and the valid
        // token after it is lost.
        users.push_back({{"email", email.toStdString()},
                         {"password", 5},
                         {"token", profile.EncryptValue("tk").toStdString()}});
        // Values that cannot be decrypted read as empty, which gives the entry with the empty
        // address.
        users.push_back({{"email", "not hexadecimal"}, {"password", "zz"}, {"token", ""}});
        // Not an object, so no entry is made for it.
        users.push_back("not an object");
        users.push_back({{"email", profile.EncryptValue("b@x.org").toStdString()}});
        profile.Data()["users"] = users;
        profile.Data()["lastUser"] = profile.EncryptValue(QStringLiteral("b@x.org")).toStdString();
        profile.TSecurityOptionBase::Save();
    }
    TUserProfile reopened;
    QCOMPARE(Emails(reopened), (QStringList{"kept@x.org", "", "b@x.org"}));
    QVERIFY(reopened.UserList().Items(0)->Password().isEmpty());
    QVERIFY(reopened.UserList().Items(0)->Token().isEmpty());
    // The decrypted "lastUser" address is matched to the list's third entry, and the very same
    // object is returned.
    QCOMPARE(reopened.LastUser(), reopened.UserList().Items(2));

    // A user whose values are all lost becomes current only when "lastUser" is lost too.
    TUserManager manager(FModel.get());
    // "lastUser" names b, so b becomes current rather than the entry whose address was lost.
    QCOMPARE(manager.CurrentUser()->Email(), QStringLiteral("b@x.org"));
}

void TestUserManager::renewingARememberedSignIn()
{
    // Signed in by QR code (a token, no password): renewed with the token.
    const QString token = FStandin.issueToken(Alice);
    {
        TUserManager manager(FModel.get());
        const TUserInfo qrUser(Alice, QString(), token);
        manager.SetCurrentUser(&qrUser);
        bool done = false;
        // With a token and no password, renewal asks for user info instead of signing in again.
        manager.CheckOnlineLogin([&] { done = true; }, [&](const QString &) { QFAIL("refused"); });
        QTRY_VERIFY(done);
        QCOMPARE(QString::fromStdString(FStandin.requests().back()["path"].get<std::string>()),
                 QStringLiteral("/apiforapp/v1/user/info"));
        QCOMPARE(manager.CurrentUser()->Token(), token);
        QCOMPARE(FModel->Token(), token);
    }

    // E-mail address and password: signed in again even though a token is stored.
    TUserManager manager(FModel.get());
    TUserInfo user(StandinServer::demoEmail(), StandinServer::demoPassword(),
                   QStringLiteral("stale-token"));
    FStandin.clearRequests();
    bool done = false;
    // A password is present, so this signs in again and writes the new token into the passed
    // object, not into the profile.
    manager.LoginRequest(
        &user, [&] { done = true; }, [&](const QString &) { QFAIL("refused"); });
    QTRY_VERIFY(done);
    QCOMPARE(QString::fromStdString(FStandin.requests().back()["path"].get<std::string>()),
             QStringLiteral("/apiforapp/v1/user/signin"));
    QVERIFY(user.Token() != QLatin1String("stale-token"));
    QCOMPARE(user.Token(), FModel->Token());
    // LoginRequest does not save: the profile still holds Alice with the QR token.
    TUserProfile profile;
    // The file still holds what SetCurrentUser saved in the first block.
    QCOMPARE(profile.LastUser()->Email(), Alice);

    // A token the service no longer accepts: the service's text, the user unchanged.
    TUserInfo expired(Alice, QString(), QStringLiteral("expired"));
    QString failure;
    done = false;
    // A token with no password that the service refuses: the failure callback gets the service's
    // text.
    manager.LoginRequest(
        &expired, [&] { QFAIL("accepted"); },
        [&](const QString &AText) {
            failure = AText;
            done = true;
        });
    QTRY_VERIFY(done);
    QVERIFY(!failure.isEmpty());
    // A refused renewal leaves the passed user's token as it was.
    QCOMPARE(expired.Token(), QStringLiteral("expired"));
}

void TestUserManager::failedSignInChangesNothing()
{
    TUserManager manager(FModel.get());
    QCOMPARE(Login(manager, Alice, AlicePassword), QString());
    // A copy by value, so it cannot change along with the manager's current user.
    const TUserInfo before = *manager.CurrentUser();

    QCOMPARE(Login(manager, StandinServer::demoEmail(), QStringLiteral("wrong")),
             QStringLiteral("The account or the password is wrong."));
    FStandin.addFault({{"path", "user/signin"}, {"drop", true}});
    QCOMPARE(Login(manager, StandinServer::demoEmail(), StandinServer::demoPassword()),
             MessageStrings[msgLoginError]);

    // Neither failure altered the current user, and demo was added neither to the list in memory
    // nor to the file.
    QCOMPARE(*manager.CurrentUser(), before);
    QCOMPARE(Emails(*manager.UserProfile()), (QStringList{Alice}));
    TUserProfile profile;
    QCOMPARE(Emails(profile), (QStringList{Alice}));
}

void TestUserManager::currentUserFromTheProfilesOwnEntry()
{
    // Making current the profile's own entry of the current user's address must copy it
    // before that entry is replaced.
    TUserManager manager(FModel.get());
    const TUserInfo a(QStringLiteral("a@x.org"), QStringLiteral("pa"), QStringLiteral("ta"));
    const TUserInfo b(QStringLiteral("b@x.org"), QStringLiteral("pb"), QStringLiteral("tb"));
    // b, then a: a is the last user and at the front of the list.
    manager.SetCurrentUser(&b);
    manager.SetCurrentUser(&a);
    // A pointer into the profile's own list, not to the current user.
    TUserInfo *entryOfA = manager.UserProfile()->LastUser();
    QCOMPARE(entryOfA->Email(), QStringLiteral("a@x.org"));
    // The current user is a separate object, so renewing its token leaves the list entry's "ta" as
    // it was.
    manager.CurrentUser()->SetToken(QStringLiteral("renewed"));
    // The entry passed here is the one that making it current replaces, so it has to be copied
    // first; the result carries the entry's "ta", not "renewed".
    manager.SetCurrentUser(entryOfA);
    QCOMPARE(manager.CurrentUser()->Email(), QStringLiteral("a@x.org"));
    QCOMPARE(manager.CurrentUser()->Token(), QStringLiteral("ta"));
    QCOMPARE(Emails(*manager.UserProfile()), (QStringList{"a@x.org", "b@x.org"}));

    // And an entry of another address becomes current as a copy.
    manager.SetCurrentUser(manager.UserProfile()->UserList().Items(1));
    QCOMPARE(manager.CurrentUser()->Email(), QStringLiteral("b@x.org"));
    QCOMPARE(manager.CurrentUser()->Password(), QStringLiteral("pb"));
    // The other entry is copied whole, password included, and moved to the front.
    QCOMPARE(Emails(*manager.UserProfile()), (QStringList{"b@x.org", "a@x.org"}));
}

// Generates main(), which creates the application object whose event loop the waits above spin.
QTEST_MAIN(TestUserManager)
#include "TestUserManager.moc"
