/*
 * Runs brevin-standin on a free loopback port, locally or through TTestHost, and drives it through
 * HTTP admin endpoints under /standin/. start() passes the seed file written by setSeed(), reads
 * the base URL from the first output line, then polls health until the server answers. The other
 * members wrap admin() and accept a reply only as an object whose code is 0, taking its payload.
 * sign() and signedQuery() build MD5 signatures over sorted key=value pairs and a secret.
 */
#include "StandinServer.h"

#include "TestHost.h"
#include "TestPaths.h"

#include <httplib.h>

#include <QCryptographicHash>
#include <QDeadlineTimer>
#include <QDir>
#include <QFile>
#include <QRandomGenerator>
#include <QThread>
#include <QUrl>

#include <algorithm>

#ifdef Q_OS_LINUX
#include <sys/prctl.h>

#include <csignal>
#endif

namespace
{

// Sorting compares only the text before the first NUL, so "a=1" and "a=1\0x" compare equal and
// stable_sort keeps their input order.
QString ComparisonKey(const QString &AText)
{
    const qsizetype nul = AText.indexOf(QChar(0));
    return nul < 0 ? AText : AText.left(nul);
}

} // namespace

StandinServer::StandinServer(const QStringList &AArguments) : FArguments(AArguments)
{
    // Standard output carries the address; the request log goes to the test's own stderr.
    FProcess.setProcessChannelMode(QProcess::ForwardedErrorChannel);
    FProcess.setReadChannel(QProcess::StandardOutput);
    // The server ends with the test process, also when the test crashes (a sanitizer
    // report): left running it would hold the test's output open and keep ctest waiting.
#ifdef Q_OS_LINUX
    FProcess.setChildProcessModifier([] { ::prctl(PR_SET_PDEATHSIG, SIGKILL); });
#endif
}

StandinServer::~StandinServer()
{
    stop();
    if (!FSeedFile.isEmpty())
        QFile::remove(FSeedFile);
}

void StandinServer::setSeed(const Json &ASeed)
{
    // The name is made once per object, and later calls truncate and rewrite the same file.
    // start() reads it only when it launches the server, so a new seed needs stop() and start().
    if (FSeedFile.isEmpty())
        FSeedFile = QDir::tempPath() + QStringLiteral("/brevin-standin-seed-") + randomNonce() +
                    QStringLiteral(".json");
    QFile file(FSeedFile);
    if (file.open(QIODevice::WriteOnly | QIODevice::Truncate))
        file.write(QByteArray::fromStdString(ASeed.dump(2)));
}

bool StandinServer::start()
{
    // A running server is kept as is, so changed arguments or seed are not applied.
    if (isRunning())
        return true;
    QStringList args{QStringLiteral("--port"), QStringLiteral("0")};
    if (!FSeedFile.isEmpty())
        args << QStringLiteral("--seed") << FSeedFile;
    if (qEnvironmentVariableIntValue("BREVIN_STANDIN_LOG") == 0)
        args << QStringLiteral("--quiet");
    args << FArguments;
    // One 10 s deadline covers both waiting for the address and the health polling below.
    QDeadlineTimer deadline(10000);
    if (TTestHost::Enabled()) {
        FHostId = TTestHost::Start(QStringLiteral("brevin-standin"), args, &FBaseUrl, &FError);
        if (!FHostId)
            return false;
        if (FBaseUrl.isEmpty()) {
            FError = QStringLiteral("brevin-standin did not print its address");
            stop();
            return false;
        }
    } else {
        const QString program = TestPaths::binDir() + QStringLiteral("/brevin-standin");
        FProcess.start(program, args);
        if (!FProcess.waitForStarted(10000)) {
            FError = QStringLiteral("cannot start %1: %2").arg(program, FProcess.errorString());
            return false;
        }
        while (!FProcess.canReadLine() && !deadline.hasExpired()) {
            if (FProcess.state() != QProcess::Running)
                break;
            FProcess.waitForReadyRead(100);
        }
        if (!FProcess.canReadLine()) {
            FError = QStringLiteral("brevin-standin did not print its address");
            stop();
            return false;
        }
        FBaseUrl = QString::fromUtf8(FProcess.readLine()).trimmed();
    }
    FPort = QUrl(FBaseUrl).port();
    while (!deadline.hasExpired()) {
        // Any JSON reply counts as up, whatever its code.
        if (!admin(QStringLiteral("GET"), QStringLiteral("health")).is_null())
            return true;
        QThread::msleep(20);
    }
    FError = QStringLiteral("brevin-standin does not answer at %1").arg(FBaseUrl);
    stop();
    return false;
}

void StandinServer::stop()
{
    if (FHostId) {
        TTestHost::Stop(FHostId);
        FHostId = 0;
        // In host mode FProcess was never started, so there is nothing more to stop.
        return;
    }
    if (FProcess.state() == QProcess::NotRunning)
        return;
    FProcess.terminate();
    if (!FProcess.waitForFinished(5000)) {
        FProcess.kill();
        FProcess.waitForFinished(2000);
    }
}

bool StandinServer::isRunning() const
{
    return FHostId ? TTestHost::IsRunning(FHostId) : FProcess.state() == QProcess::Running;
}

StandinServer::Json StandinServer::admin(const QString &AMethod, const QString &APath,
                                         const Json &ABody)
{
    // Before a port is known, null is returned without any network call.
    if (FPort <= 0)
        return nullptr;
    httplib::Client client("127.0.0.1", FPort);
    client.set_connection_timeout(2);
    client.set_read_timeout(10);
    const std::string path = "/standin/" + APath.toStdString();
    const std::string body = ABody.is_null() ? std::string() : ABody.dump();
    // GET and DELETE are matched by name; any other method posts the body, which is empty when
    // ABody is null.
    httplib::Result result = AMethod == QLatin1String("GET") ? client.Get(path.c_str())
                             : AMethod == QLatin1String("DELETE")
                                 ? client.Delete(path.c_str())
                                 : client.Post(path.c_str(), body, "application/json");
    if (!result)
        return nullptr;
    // Null means no answer or a body that is not JSON, which callers treat as failure.
    try {
        return Json::parse(result->body);
    } catch (const nlohmann::json::exception &) {
        return nullptr;
    }
}

namespace
{
bool IsOk(const StandinServer::Json &AEnvelope)
{
    // A missing code reads as -1 and so counts as failure.
    return AEnvelope.is_object() && AEnvelope.value("code", -1) == 0;
}
} // namespace

bool StandinServer::addFault(const Json &ARule)
{
    return IsOk(admin(QStringLiteral("POST"), QStringLiteral("faults"), ARule));
}

bool StandinServer::clearFaults()
{
    return IsOk(admin(QStringLiteral("DELETE"), QStringLiteral("faults")));
}

bool StandinServer::setSettings(const Json &ASettings)
{
    return IsOk(admin(QStringLiteral("POST"), QStringLiteral("settings"), ASettings));
}

bool StandinServer::confirmQrTicket(const QString &ATicket, const QString &AEmail)
{
    return IsOk(admin(QStringLiteral("POST"), QStringLiteral("qr/confirm"),
                      Json{{"ticket", ATicket.toStdString()}, {"email", AEmail.toStdString()}}));
}

bool StandinServer::linkPluginCode(const QString &ACode, const QString &AEmail)
{
    return IsOk(admin(QStringLiteral("POST"), QStringLiteral("code/link"),
                      Json{{"code", ACode.toStdString()}, {"email", AEmail.toStdString()}}));
}

QString StandinServer::issueToken(const QString &AEmail)
{
    const Json answer = admin(QStringLiteral("POST"), QStringLiteral("token"),
                              Json{{"email", AEmail.toStdString()}});
    if (!IsOk(answer))
        return {};
    // A success without a token gives an empty string.
    return QString::fromStdString(answer["payload"].value("token", ""));
}

StandinServer::Json StandinServer::requests()
{
    const Json answer = admin(QStringLiteral("GET"), QStringLiteral("requests"));
    // Failure gives an empty array, so callers can iterate without checking.
    return IsOk(answer) ? answer["payload"] : Json::array();
}

int StandinServer::requestCount(const QString &APathPart)
{
    int count = 0;
    const Json all = requests();
    // Counts substring matches, so a part such as "/api" counts every recorded path containing it;
    // entries without a string path are skipped.
    for (const Json &request : all.is_array() ? all : Json::array()) {
        const Json path = request.value("path", Json());
        if (path.is_string() && QString::fromStdString(path.get<std::string>()).contains(APathPart))
            ++count;
    }
    return count;
}

bool StandinServer::clearRequests()
{
    return IsOk(admin(QStringLiteral("DELETE"), QStringLiteral("requests")));
}

StandinServer::Json StandinServer::feedback()
{
    const Json answer = admin(QStringLiteral("GET"), QStringLiteral("feedback"));
    return IsOk(answer) ? answer["payload"] : Json::array();
}

StandinServer::Json StandinServer::state()
{
    const Json answer = admin(QStringLiteral("GET"), QStringLiteral("state"));
    // Unlike the list queries, failure here gives null.
    return IsOk(answer) ? answer["payload"] : Json();
}

QString StandinServer::sign(const Pairs &APairs, const QString &ASecret)
{
    QStringList texts;
    for (const auto &pair : APairs)
        texts.append(pair.first + QLatin1Char('=') + pair.second);
    // Whole "key=value" texts are sorted, so "a=1" comes before "ab=1" because '=' sorts below
    // 'b'. For pairs (b,2), (a,1) and secret s the hashed text is "a=1&b=2&key=s", and the digest
    // is given as uppercase hex.
    std::stable_sort(texts.begin(), texts.end(), [](const QString &a, const QString &b) {
        return QString::compare(ComparisonKey(a), ComparisonKey(b), Qt::CaseSensitive) < 0;
    });
    const QString source = texts.join(QLatin1Char('&'));
    // No pairs, only blank text, or an empty secret gives an empty signature.
    if (source.trimmed().isEmpty() || ASecret.isEmpty())
        return {};
    const QByteArray bytes = (source + QStringLiteral("&key=") + ASecret).toUtf8();
    return QString::fromLatin1(QCryptographicHash::hash(bytes, QCryptographicHash::Md5).toHex())
        .toUpper();
}

QString StandinServer::signedQuery(Pairs APairs, const QString &ASecret)
{
    // The nonce is added before signing so the signature covers it; sign is added after. The
    // signature is taken over raw values, while the query is percent-encoded in input order, not
    // sorted order.
    APairs.append({QStringLiteral("nonceStr"), randomNonce()});
    const QString signature = sign(APairs, ASecret);
    APairs.append({QStringLiteral("sign"), signature});
    QStringList items;
    for (const auto &pair : APairs)
        items.append(QString::fromLatin1(QUrl::toPercentEncoding(pair.first) + '=' +
                                         QUrl::toPercentEncoding(pair.second)));
    return items.join(QLatin1Char('&'));
}

QString StandinServer::randomNonce()
{
    static const char chars[] = "ABCDEFGHIJKLMNOPQRSTUVWXYZabcdefghijklmnopqrstuvwxyz0123456789";
    QString nonce;
    for (int i = 0; i < 10; ++i)
        nonce.append(QLatin1Char(chars[QRandomGenerator::global()->bounded(62)]));
    return nonce;
}
