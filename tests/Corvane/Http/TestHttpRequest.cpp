// Request model, transport and execution of the HTTP layer, checked on the wire against a
// local server.

#include "Corvane/Appender.h"
#include "Corvane/Http/HttpRequest.h"
#include "Corvane/Http/Signature.h"
#include "Corvane/Logger.h"
#include "Corvane/LoggingEvent.h"
#include "support/LocalHttpServer.h"

#include <QBuffer>
#include <QMutex>
#include <QPointer>
#include <QTcpServer>
#include <QTcpSocket>
#include <QTest>
#include <QThread>
#include <QTimer>

#include <arpa/inet.h>
#include <netinet/in.h>
#include <poll.h>
#include <sys/socket.h>
#include <unistd.h>

#include <atomic>
#include <memory>
#include <mutex>

namespace
{

// Every line logged while a test runs.
class TCaptureAppender : public TAppender
{
public:
    // Returns a copy taken under the lock, so the caller can search or join it while other threads
    // keep appending.
    QStringList Lines()
    {
        QMutexLocker lock(&FLock);
        return FLines;
    }
    // Called from init, so each test inspects only the lines logged during that test.
    void Clear()
    {
        QMutexLocker lock(&FLock);
        FLines.clear();
    }

protected:
    // Only the message text is kept. The tests compare whole log lines against these strings.
    void DoAppend(const TLoggingEvent *AEvent) override
    {
        QMutexLocker lock(&FLock);
        FLines.append(AEvent->Msg());
    }

private:
    // Guards FLines, because appending and reading go through separate methods and the lock does
    // not assume they run on one thread.
    QMutex FLock;
    QStringList FLines;
};

// What a request reported.
struct TOutcome {
    int Successes = 0;
    int Failures = 0;
    QString Text;
    // Set by whichever callback ran last. Tests compare it with a thread to check where results
    // are delivered.
    QThread *Thread = nullptr;
    // Tests wait for this sum to reach 1, so either a success or a failure ends the wait before
    // the counters are checked.
    int Calls() const { return Successes + Failures; }
};

// Installs both callbacks, each writing into one shared outcome. The caller holds its own
// shared_ptr, so the outcome outlives the request even when the request frees itself together with
// its lambdas after answering.
std::shared_ptr<TOutcome> Watch(THttpRequest *ARequest)
{
    auto outcome = std::make_shared<TOutcome>();
    ARequest->SetSuccessProc([outcome](const QString &AText) {
        ++outcome->Successes;
        outcome->Text = AText;
        outcome->Thread = QThread::currentThread();
    });
    ARequest->SetFailProc([outcome](THttpError) {
        ++outcome->Failures;
        outcome->Thread = QThread::currentThread();
    });
    return outcome;
}

// Converts to std::string so the text can be compared with the std::string fields of requests
// recorded by the local server.
std::string Std(const QString &AText)
{
    return AText.toStdString();
}

// Runs AWork on a QThread of its own and returns once it has ended, with the events of the
// calling thread flowing meanwhile. The end is also passed through a mutex: thread sanitizers
// do not see QThread::wait, and would take what AWork wrote as unordered with what follows.
void RunOnThread(std::function<void()> AWork)
{
    std::mutex ended;
    QThread *worker = QThread::create([&] {
        AWork();
        std::lock_guard<std::mutex> lock(ended);
    });
    worker->start();
    // Waits in 10 ms steps and processes events between them. Work that the thread queues back to
    // the calling thread, such as callbacks of an asynchronous request, can then run before the
    // thread has ended.
    while (!worker->wait(10))
        QCoreApplication::processEvents();
    // The thread has finished by this point, so deleting it is allowed.
    delete worker;
    std::lock_guard<std::mutex> lock(ended);
}

// A SOCKS5 proxy (RFC 1928, user/password of RFC 1929) that serves one connection at a time
// and relays it to the requested IPv4 address.
class TSocks5Server
{
public:
    // The credentials are compared byte for byte against what a client sends.
    TSocks5Server(std::string AUser, std::string APassword)
        : FUser(std::move(AUser)), FPassword(std::move(APassword))
    {
    }
    // FStop ends both the accept loop and a running relay within one 50 ms poll. The listening
    // socket is closed only after the join, so the thread never polls a closed descriptor.
    ~TSocks5Server()
    {
        FStop = true;
        if (FThread.joinable())
            FThread.join();
        if (FListen >= 0)
            ::close(FListen);
    }

    // The address is zero-initialised, so the port is 0 and the system picks a free one;
    // getsockname reads it back. Returns 0 when bind or listen fails, which callers check with
    // port > 0.
    int Start()
    {
        FListen = ::socket(AF_INET, SOCK_STREAM, 0);
        sockaddr_in addr{};
        addr.sin_family = AF_INET;
        addr.sin_addr.s_addr = htonl(INADDR_LOOPBACK);
        socklen_t len = sizeof(addr);
        if (::bind(FListen, reinterpret_cast<sockaddr *>(&addr), len) != 0 ||
            ::listen(FListen, 4) != 0)
            return 0;
        ::getsockname(FListen, reinterpret_cast<sockaddr *>(&addr), &len);
        // The thread starts only once the socket is already listening, so a client that connects
        // right after Start returns is queued rather than refused.
        FThread = std::thread([this] { Loop(); });
        return ntohs(addr.sin_port);
    }

    // Relayed counts connections that passed authentication and reached their target. Refused
    // counts refusals of the method or of the credentials. Both are atomic because the server
    // thread writes them and the test thread reads them.
    std::atomic<int> Relayed{0};
    std::atomic<int> Refused{0};

private:
    // recv may return fewer bytes than asked for, so it loops until ALen bytes have arrived. For
    // example, asking for 4 and receiving 1 then 3 succeeds. A closed peer (0) or an error (<0)
    // returns false.
    static bool ReadAll(int AFd, unsigned char *ABuf, size_t ALen)
    {
        size_t got = 0;
        while (got < ALen) {
            const ssize_t n = ::recv(AFd, ABuf + got, ALen - got, 0);
            if (n <= 0)
                return false;
            got += size_t(n);
        }
        return true;
    }
    // MSG_NOSIGNAL keeps a send to an already closed peer from raising SIGPIPE, which would end
    // the whole test process.
    static void Send(int AFd, const std::string &AData)
    {
        ::send(AFd, AData.data(), AData.size(), MSG_NOSIGNAL);
    }

    // Polls with a 50 ms timeout so FStop is seen promptly. Connections are served one after
    // another on this thread, so a second client waits in the backlog until the current relay has
    // ended.
    void Loop()
    {
        while (!FStop) {
            pollfd p{FListen, POLLIN, 0};
            if (::poll(&p, 1, 50) <= 0)
                continue;
            const int client = ::accept(FListen, nullptr, nullptr);
            if (client >= 0) {
                Serve(client);
                ::close(client);
            }
        }
    }

    // Runs the SOCKS5 steps in order: greeting with a method list, username/password
    // sub-negotiation, and a CONNECT request. It then relays bytes both ways until either side
    // closes. Any read failure or unexpected version or command simply drops the client.
    void Serve(int AClient)
    {
        // Version byte and method count. A version other than 5 ends the connection without a
        // reply.
        unsigned char head[2];
        if (!ReadAll(AClient, head, 2) || head[0] != 5)
            return;
        // The method list is exactly head[1] bytes long. A count of 2, for example, reads two
        // method bytes.
        std::string methods(head[1], '\0');
        if (!ReadAll(AClient, reinterpret_cast<unsigned char *>(methods.data()), methods.size()))
            return;
        // Only the username/password method is accepted. A client offering, say, only "no
        // authentication" is refused and counted in Refused.
        if (methods.find('\x02') == std::string::npos) {
            ++Refused;
            Send(AClient, std::string("\x05\xFF", 2));
            return;
        }
        Send(AClient, std::string("\x05\x02", 2));
        // Sub-negotiation version and username length. The version byte is read but not checked.
        unsigned char ver[2];
        if (!ReadAll(AClient, ver, 2))
            return;
        std::string user(ver[1], '\0');
        ReadAll(AClient, reinterpret_cast<unsigned char *>(user.data()), user.size());
        // The password length is a single byte, read between the username and the password.
        unsigned char plen;
        ReadAll(AClient, &plen, 1);
        std::string password(plen, '\0');
        ReadAll(AClient, reinterpret_cast<unsigned char *>(password.data()), password.size());
        // Exact comparison, so a wrong or differently cased password is refused and counted.
        if (user != FUser || password != FPassword) {
            ++Refused;
            Send(AClient, std::string("\x01\x01", 2));
            return;
        }
        Send(AClient, std::string("\x01\x00", 2));

        // Version, command, reserved byte and address type. Only command 1, CONNECT, goes on.
        unsigned char request[4];
        if (!ReadAll(AClient, request, 4) || request[1] != 1)
            return;
        sockaddr_in target{};
        target.sin_family = AF_INET;
        // An IPv4 address arrives in network byte order, so its 4 bytes go straight into sin_addr.
        if (request[3] == 1) {
            ReadAll(AClient, reinterpret_cast<unsigned char *>(&target.sin_addr), 4);
        } else if (request[3] == 3) {
            unsigned char n;
            ReadAll(AClient, &n, 1);
            std::string host(n, '\0');
            ReadAll(AClient, reinterpret_cast<unsigned char *>(host.data()), host.size());
            target.sin_addr.s_addr = htonl(INADDR_LOOPBACK); // tests only ask for the loopback
        } else {
            return;
        }
        // The port also arrives in network byte order and is stored as is.
        ReadAll(AClient, reinterpret_cast<unsigned char *>(&target.sin_port), 2);
        const int upstream = ::socket(AF_INET, SOCK_STREAM, 0);
        // If the target cannot be reached, the client gets a failure reply instead of the success
        // reply below, and Relayed is not counted.
        if (::connect(upstream, reinterpret_cast<sockaddr *>(&target), sizeof(target)) != 0) {
            Send(AClient, std::string("\x05\x05\x00\x01\0\0\0\0\0\0", 10));
            ::close(upstream);
            return;
        }
        Send(AClient, std::string("\x05\x00\x00\x01\0\0\0\0\0\0", 10));
        ++Relayed;
        char buf[16384];
        // Both sockets are watched. Whatever one side sends is forwarded to the other (index 1 -
        // i).
        pollfd fds[2] = {{AClient, POLLIN, 0}, {upstream, POLLIN, 0}};
        while (!FStop) {
            if (::poll(fds, 2, 50) <= 0)
                continue;
            bool closed = false;
            for (int i = 0; i < 2; ++i) {
                // POLLHUP is included so that a hung-up peer is read too; its recv of 0 then ends
                // the relay.
                if (!(fds[i].revents & (POLLIN | POLLHUP)))
                    continue;
                const ssize_t n = ::recv(fds[i].fd, buf, sizeof(buf), 0);
                // The break leaves only the inner loop; the closed flag carries the end out to the
                // outer loop.
                if (n <= 0) {
                    closed = true;
                    break;
                }
                ::send(fds[1 - i].fd, buf, size_t(n), MSG_NOSIGNAL);
            }
            if (closed)
                break;
        }
        ::close(upstream);
    }

    std::string FUser;
    std::string FPassword;
    // -1 until Start creates the socket, so the destructor closes only a socket that exists.
    int FListen = -1;
    std::thread FThread;
    std::atomic<bool> FStop{false};
};

} // namespace

// A Qt Test suite in which most requests go over real sockets to a local server. Each checks the
// callbacks, the log lines and what the server received.
class TestHttpRequest : public QObject
{
    Q_OBJECT

private slots:
    void initTestCase();
    void init();
    void cleanup();

    void paramHeadersKeepNamesUnique();
    void urlComposition_data();
    void urlComposition();
    void percentEncoding_data();
    void percentEncoding();

    void bodyAndContentTypePerMethod_data();
    void bodyAndContentTypePerMethod();
    void defaultHeadersOnTheWire();
    void statusRule_data();
    void statusRule();
    void headFillsResponseHeader();
    void answerDecodedWithDeclaredCharset();
    void readTimeoutRestartsOnProgress();
    void connectionFailureIsReported();
    void connectTimeout();
    void defaults();

    void cancelByFreeingOwner();
    void cancelByCall();
    void cancelDuringUpload_data();
    void cancelDuringUpload();
    void synchronousRequestOnWorkerThread();
    void asynchronousRequestStartedOnWorkerThread();
    void groupAndBeforeRequestCallback();
    void failureLogHidesSecrets();

    void httpProxySettingApplied();
    void socksProxySettingApplied();

private:
    // One server for the whole suite, with its routes added and started in initTestCase. init
    // clears its recorded requests before each test.
    TLocalHttpServer FServer;
    // Registered once with the global logger and cleared before each test, so log assertions see
    // only the current test's lines.
    std::shared_ptr<TCaptureAppender> FLog;
};

// Every route must be added before Start. The server answers on its own threads, so the handlers
// that sleep delay only their own response.
void TestHttpRequest::initTestCase()
{
    using namespace httplib;
    // /echo answers "ok" for GET, POST, PUT and DELETE, so tests can check both the callback text
    // and the recorded method, headers and body.
    auto answerOk = [](const Request &, Response &res) { res.set_content("ok", "text/plain"); };
    FServer.Server.Get("/echo", FServer.Recorded(answerOk));
    FServer.Server.Post("/echo", FServer.Recorded(answerOk));
    FServer.Server.Put("/echo", FServer.Recorded(answerOk));
    FServer.Server.Delete("/echo", FServer.Recorded(answerOk));
    // The status is taken from the path digits; /status/404, for instance, answers 404. A 3xx
    // status also gets Location /echo, so a followed redirect ends in an "ok" answer.
    FServer.Server.Get(R"(/status/(\d+))", FServer.Recorded([](const Request &req, Response &res) {
        res.status = std::stoi(req.matches[1]);
        if (res.status / 100 == 3)
            res.set_header("Location", "/echo");
    }));
    // Sets one custom header that the HEAD test reads back from the response header list.
    FServer.Server.Get("/headers", [](const Request &, Response &res) {
        res.set_header("X-Custom", "first");
        res.set_content("", "text/plain");
    });
    // The body is Latin-1 and the charset is declared in Content-Type; the test expects it decoded
    // to "café".
    FServer.Server.Get("/latin1", [](const Request &, Response &res) {
        res.set_content(std::string("caf\xE9", 4), "text/plain; charset=ISO-8859-1");
    });
    // Answers only after 800 ms. This keeps a request in flight long enough to cancel it.
    FServer.Server.Get("/slow", FServer.Recorded([](const Request &, Response &res) {
        std::this_thread::sleep_for(std::chrono::milliseconds(800));
        res.set_content("late", "text/plain");
    }));
    // Eight pieces, one every 150 ms: slow, but never silent for long. (Not a text type, so
    // the server does not gzip it and hold the pieces back.)
    FServer.Server.Get("/drip", [](const Request &, Response &res) {
        // AOffset is the number of bytes written so far, one per call. Offsets 0 to 7 each write
        // "x", and offset 8 ends the body. Every call after the first sleeps 150 ms, so no gap
        // reaches a 400 ms read timeout.
        res.set_chunked_content_provider(
            "application/octet-stream", [](size_t AOffset, DataSink &sink) {
                if (AOffset > 0)
                    std::this_thread::sleep_for(std::chrono::milliseconds(150));
                if (AOffset >= 8)
                    sink.done();
                else
                    sink.write("x", 1);
                return true;
            });
    });
    // One piece, then silence.
    FServer.Server.Get("/stall", [](const Request &, Response &res) {
        // Writes one byte and then stays silent for 1500 ms before finishing, well past a 400 ms
        // read timeout.
        res.set_chunked_content_provider(
            "application/octet-stream", [](size_t AOffset, DataSink &sink) {
                if (AOffset == 0)
                    sink.write("x", 1);
                else {
                    std::this_thread::sleep_for(std::chrono::milliseconds(1500));
                    sink.done();
                }
                return true;
            });
    });
    // Idle kept-alive connections are closed by the server after one second.
    FServer.Server.set_keep_alive_timeout(1);
    // Start returns the port, which is positive on success.
    QVERIFY(FServer.Start() > 0);

    FLog = std::make_shared<TCaptureAppender>();
    FLog->SetName(QStringLiteral("capture"));
    TLogger::GetInstance()->AddAppender(FLog);
}

void TestHttpRequest::init()
{
    FServer.ClearRequests();
    FLog->Clear();
}

// Resets process-wide settings even when a test fails midway. Otherwise a proxy would stay set for
// later tests, or the group would keep a pointer to a callback object that lived on a finished
// test's stack.
void TestHttpRequest::cleanup()
{
    HttpRequestSetting()->SetProxyParams(nullptr);
    NetworkServiceGroup()->RegisterCallback(nullptr);
}

// Add trims names (" b \t" becomes "b") and treats names as case-sensitive. Adding a name again
// replaces its value and moves it last: a, b, A, then a again gives b, A, a. Pairs throws
// std::out_of_range outside 0 to Count()-1, including -1.
void TestHttpRequest::paramHeadersKeepNamesUnique()
{
    TParamHeaders list;
    list.Add(QStringLiteral("a"), QStringLiteral("1"));
    list.Add(QStringLiteral(" b \t"), QStringLiteral("2"));
    list.Add(QStringLiteral("A"), QStringLiteral("3")); // names are case-sensitive
    list.Add(QStringLiteral("a"), QStringLiteral("4")); // replaces and moves to the end
    QCOMPARE(list.Count(), 3);
    QCOMPARE(list.Pairs(0)->Header, QStringLiteral("b"));
    QCOMPARE(list.Pairs(1)->Header, QStringLiteral("A"));
    QCOMPARE(list.Pairs(2)->Header, QStringLiteral("a"));
    QCOMPARE(list.Values(QStringLiteral("a")), QStringLiteral("4"));
    QCOMPARE(list.Values(QStringLiteral("missing")), QString());
    QVERIFY_THROWS_EXCEPTION(std::out_of_range, list.Pairs(3));
    QVERIFY_THROWS_EXCEPTION(std::out_of_range, list.Pairs(-1));

    TParamHeaders form;
    form.AddFormHeader(QStringLiteral("file"), QStringLiteral("/tmp/x.zip"), FhFile);
    QCOMPARE(form.PairType(0), FhFile);
    // Assign drops the old "old" pair and copies the form pair with its value but as type FhText,
    // so the file type is not carried over.
    TParamHeaders copy;
    copy.Add(QStringLiteral("old"), QStringLiteral("gone"));
    copy.Assign(form); // plain pairs
    QCOMPARE(copy.Count(), 1);
    QCOMPARE(copy.PairType(0), FhText);
    QCOMPARE(copy.Values(QStringLiteral("file")), QStringLiteral("/tmp/x.zip"));
}

// Each row gives a URL, name/value pairs to add, the expected URL and the parameter count.
// Existing %XX escapes survive, but a % not followed by two hex digits is encoded. For example,
// 100% becomes 100%25 and %4 becomes %254, while values added through AddParameter are always
// taken literally.
void TestHttpRequest::urlComposition_data()
{
    QTest::addColumn<QString>("url");
    QTest::addColumn<QStringList>("added"); // name, value, name, value, ...
    QTest::addColumn<QString>("expected");
    QTest::addColumn<int>("count");

    QTest::newRow("query split and re-encoded")
        << "http://h/p?a=1&b=x y" << QStringList() << "http://h/p?a=1&b=x%20y" << 2;
    QTest::newRow("escapes kept") << "http://h/p?t=a%3Db%2Fc&u=%e4%B8%ad" << QStringList()
                                  << "http://h/p?t=a%3Db%2Fc&u=%e4%B8%ad" << 2;
    QTest::newRow("escapes kept, the rest encoded")
        << "http://h/p?t=a%20b c/%41" << QStringList() << "http://h/p?t=a%20b%20c%2F%41" << 1;
    QTest::newRow("percent starting no escape") << "http://h/p?a=100%&b=%zz&c=%4" << QStringList()
                                                << "http://h/p?a=100%25&b=%25zz&c=%254" << 3;
    QTest::newRow("added values are literal")
        << "http://h/p?a=%41" << QStringList{"b", "%41"} << "http://h/p?a=%41&b=%2541" << 2;
    QTest::newRow("re-added piece is literal")
        << "http://h/p?a=%41" << QStringList{"a", "%41"} << "http://h/p?a=%2541" << 1;
    // A piece without "=" becomes a parameter with an empty name and the piece as its value.
    QTest::newRow("piece without equals")
        << "http://h/p?flag" << QStringList() << "http://h/p?=flag" << 1;
    // Only the first "=" splits name from value; the later one is part of the value and is
    // encoded.
    QTest::newRow("value keeps later equals")
        << "http://h/p?a=b=c" << QStringList() << "http://h/p?a=b%3Dc" << 1;
    QTest::newRow("re-added moves last")
        << "http://h/p?a=1&b=2" << QStringList{"a", "3"} << "http://h/p?b=2&a=3" << 2;
    // Names are trimmed but not percent-encoded, so the inner space stays as is.
    QTest::newRow("name trimmed, not encoded")
        << "http://h/p" << QStringList{"  k k ", "v"} << "http://h/p?k k=v" << 1;
    QTest::newRow("no parameters") << "http://h/p" << QStringList() << "http://h/p" << 0;
    QTest::newRow("empty query") << "http://h/p?" << QStringList{"a", "1"} << "http://h/p?a=1" << 1;
}

// A single URL-splitting case: the URL's query is split into parameters, any extra pairs are
// added, and both the rebuilt URL and the parameter count are compared.
void TestHttpRequest::urlComposition()
{
    QFETCH(QString, url);
    QFETCH(QStringList, added);
    QFETCH(QString, expected);
    QFETCH(int, count);
    THttpRequest request(url);
    // Walks the list in pairs. A trailing name without a value would be skipped by the i + 1
    // bound.
    for (int i = 0; i + 1 < added.size(); i += 2)
        request.AddParameter(added[i], added[i + 1]);
    QCOMPARE(request.URL(), expected);
    QCOMPARE(request.GetParameter().Count(), count);
}

// Query encoding writes a space as %20, while form encoding writes +. Both leave the unreserved
// characters alone, encode the delimiters and write UTF-8 bytes as upper-case hex, so é becomes
// %C3%A9.
void TestHttpRequest::percentEncoding_data()
{
    QTest::addColumn<QString>("value");
    QTest::addColumn<QString>("query");
    QTest::addColumn<QString>("form");
    QTest::newRow("unreserved") << "Az09-._~"
                                << "Az09-._~"
                                << "Az09-._~";
    QTest::newRow("space") << "a b"
                           << "a%20b"
                           << "a+b";
    QTest::newRow("reserved") << "a b:c"
                              << "a%20b%3Ac"
                              << "a+b%3Ac";
    QTest::newRow("delimiters") << "p&q=+/?#"
                                << "p%26q%3D%2B%2F%3F%23"
                                << "p%26q%3D%2B%2F%3F%23";
    QTest::newRow("utf-8") << QString::fromUtf8("é中") << "%C3%A9%E4%B8%AD"
                           << "%C3%A9%E4%B8%AD";
}

void TestHttpRequest::percentEncoding()
{
    QFETCH(QString, value);
    QFETCH(QString, query);
    QFETCH(QString, form);
    QCOMPARE(EncodeQueryValue(value), query);
    QCOMPARE(EncodeFormValue(value), form);
}

// Both form fields are sent with each method and body type. fields is their form encoding: "a b:c"
// becomes a+b%3Ac and "p&q" becomes p%26q. An empty contentType means no Content-Type header may
// be sent.
void TestHttpRequest::bodyAndContentTypePerMethod_data()
{
    QTest::addColumn<int>("method");
    QTest::addColumn<int>("bodyType");
    QTest::addColumn<QString>("contentType"); // "multipart" for a multipart type with boundary
    QTest::addColumn<QString>("body");

    const QString urlenc = QStringLiteral("application/x-www-form-urlencoded; charset=UTF-8");
    const QString fields = QStringLiteral("email=a+b%3Ac&password=p%26q");
    QTest::newRow("POST urlencoded") << int(HmPOST) << int(btFormUrlencoded) << urlenc << fields;
    // A raw body type sends the same encoded fields but labels them application/json.
    QTest::newRow("POST raw") << int(HmPOST) << int(btRaw) << "application/json" << fields;
    QTest::newRow("POST multipart") << int(HmPOST) << int(btFormData) << "multipart" << QString();
    QTest::newRow("PUT urlencoded") << int(HmPut) << int(btFormUrlencoded) << urlenc << fields;
    // PUT with multipart sends neither a Content-Type header nor a body.
    QTest::newRow("PUT multipart sends nothing")
        << int(HmPut) << int(btFormData) << QString() << QString();
    // GET and DELETE send the urlencoded Content-Type but an empty body.
    QTest::newRow("GET urlencoded") << int(HmGET) << int(btFormUrlencoded) << urlenc << QString();
    QTest::newRow("GET raw") << int(HmGET) << int(btRaw) << "application/json" << QString();
    QTest::newRow("DELETE urlencoded")
        << int(HmDelete) << int(btFormUrlencoded) << urlenc << QString();
    QTest::newRow("GET multipart") << int(HmGET) << int(btFormData) << QString() << QString();
}

// Sends one request per data row and compares what the server recorded: method, Content-Type and
// body.
void TestHttpRequest::bodyAndContentTypePerMethod()
{
    QFETCH(int, method);
    QFETCH(int, bodyType);
    QFETCH(QString, contentType);
    QFETCH(QString, body);

    auto *request = new THttpRequest(FServer.Url(QStringLiteral("/echo")));
    request->AddFormHeader(QStringLiteral("email"), QStringLiteral("a b:c"), FhText);
    request->AddFormHeader(QStringLiteral("password"), QStringLiteral("p&q"), FhText);
    request->SetMethod(THttpMethod(method));
    request->SetBodyType(TBodyType(bodyType));
    auto outcome = Watch(request);
    request->Start();
    QTRY_COMPARE(outcome->Calls(), 1);
    QCOMPARE(outcome->Successes, 1);
    QCOMPARE(outcome->Text, QStringLiteral("ok"));

    // Exactly one request must arrive, so no retry or preflight reached the server.
    QCOMPARE(FServer.RequestCount(), size_t(1));
    const auto seen = FServer.LastRequest();
    // Indexed by the THttpMethod value, so this order must match the enum's numbering.
    static const char *const Verbs[] = {"POST", "GET", "DELETE", "PUT", "HEAD"};
    QCOMPARE(seen.Method, std::string(Verbs[method]));
    // The boundary differs between runs, so only the prefix is checked and the multipart body is
    // not compared.
    if (contentType == QLatin1String("multipart")) {
        QVERIFY2(seen.Header("Content-Type").rfind("multipart/form-data; boundary=", 0) == 0,
                 seen.Header("Content-Type").c_str());
    } else if (contentType.isEmpty()) {
        QVERIFY2(!seen.HasHeader("Content-Type"), seen.Header("Content-Type").c_str());
    } else {
        QCOMPARE(seen.Header("Content-Type"), Std(contentType));
    }
    if (contentType != QLatin1String("multipart"))
        QCOMPARE(seen.Body, Std(body));
}

// The request's UserAgent wins when it is set. Otherwise DefaultUserAgent() replaces any
// User-Agent header the caller added. Accept-Charset is always utf-8, other added headers pass
// through unchanged, and an added parameter is appended to the existing query with %20 for the
// space.
void TestHttpRequest::defaultHeadersOnTheWire()
{
    struct TCase {
        QString Header;    // a caller's User-Agent header
        QString UserAgent; // the request's UserAgent
        std::string Expected;
    };
    const TCase cases[] = {
        {QString(), QString(), Std(DefaultUserAgent())},
        {QStringLiteral("Caller/1.0"), QString(), Std(DefaultUserAgent())},
        {QStringLiteral("Caller/1.0"), QStringLiteral("Own/2.0"), "Own/2.0"},
    };
    for (const TCase &c : cases) {
        // init runs once per test function, so each loop case clears the recorded requests itself
        // before LastRequest is read.
        FServer.ClearRequests();
        auto *request = new THttpRequest(FServer.Url(QStringLiteral("/echo?x=1")));
        request->AddHeader(QStringLiteral("X-VARNETTO-APP"),
                           QStringLiteral("brevin-for-axure|1.3.0|windows"));
        if (!c.Header.isEmpty())
            request->AddHeader(QStringLiteral("User-Agent"), c.Header);
        request->SetUserAgent(c.UserAgent);
        request->AddParameter(QStringLiteral("q"), QStringLiteral("a b"));
        auto outcome = Watch(request);
        request->Start();
        QTRY_COMPARE(outcome->Calls(), 1);
        const auto seen = FServer.LastRequest();
        QCOMPARE(seen.Header("User-Agent"), c.Expected);
        QCOMPARE(seen.Header("Accept-Charset"), std::string("utf-8"));
        QCOMPARE(seen.Header("X-VARNETTO-APP"), std::string("brevin-for-axure|1.3.0|windows"));
        QCOMPARE(seen.Target, std::string("/echo?x=1&q=a%20b"));
    }
}

// Only 200 counts as success, so 201 and 204 fail as well. 302 fails unless redirects are handled;
// when they are, it ends at /echo with "ok". Each failure logs "http response code = N".
void TestHttpRequest::statusRule_data()
{
    QTest::addColumn<QString>("path");
    QTest::addColumn<bool>("redirect");
    QTest::addColumn<bool>("success");
    QTest::addColumn<QString>("logged");
    QTest::newRow("200 empty body") << "/status/200" << false << true << QString();
    QTest::newRow("201") << "/status/201" << false << false << "http response code = 201";
    QTest::newRow("204") << "/status/204" << false << false << "http response code = 204";
    QTest::newRow("404") << "/status/404" << false << false << "http response code = 404";
    QTest::newRow("500") << "/status/500" << false << false << "http response code = 500";
    QTest::newRow("302 not followed")
        << "/status/302" << false << false << "http response code = 302";
    QTest::newRow("302 followed") << "/status/302" << true << true << QString();
}

// Requests a status path with or without redirect handling and checks which callback ran, with
// what text, and what was logged.
void TestHttpRequest::statusRule()
{
    QFETCH(QString, path);
    QFETCH(bool, redirect);
    QFETCH(bool, success);
    QFETCH(QString, logged);
    auto *request = new THttpRequest(FServer.Url(path));
    request->SetHandleRedirect(redirect);
    // QPointer turns null once the request is deleted, which shows that it freed itself.
    QPointer<THttpRequest> alive(request);
    auto outcome = Watch(request);
    request->Start();
    QTRY_COMPARE(outcome->Calls(), 1);
    QCOMPARE(outcome->Successes, success ? 1 : 0);
    // A 200 with an empty body still succeeds, with empty text.
    if (success)
        QCOMPARE(outcome->Text, redirect ? QStringLiteral("ok") : QString());
    // An asynchronous request started here delivers its callback on this same thread.
    QCOMPARE(outcome->Thread, QThread::currentThread());
    // The request is freed only after its callback has returned, so this is polled rather than
    // checked at once.
    QTRY_VERIFY(alive.isNull()); // freed itself
    // A finished request has also left the service group.
    QCOMPARE(NetworkServiceGroup()->Count(), 0);
    if (!logged.isEmpty()) {
        const QString line = QStringLiteral("HttpRequest error. URL = ") + FServer.Url(path) +
                             QStringLiteral(" info = ") + logged;
        QVERIFY2(FLog->Lines().contains(line), qPrintable(FLog->Lines().join('\n')));
    } else {
        QVERIFY(FLog->Lines().isEmpty());
    }
}

// The response header is read inside the success callback because an auto-released request frees
// itself once the callback returns. The empty text shows a HEAD answer carries no body.
void TestHttpRequest::headFillsResponseHeader()
{
    auto *request = new THttpRequest(FServer.Url(QStringLiteral("/headers")));
    request->SetMethod(HmHeader);
    QString custom;
    bool called = false;
    request->SetSuccessProc([&, request](const QString &AText) {
        called = true;
        QVERIFY(AText.isEmpty());
        custom = request->ResponseHeader().Values(QStringLiteral("X-Custom"));
    });
    request->Start();
    QTRY_VERIFY(called);
    QCOMPARE(custom, QStringLiteral("first"));

    // HEAD cannot be signed.
    auto *signedHead = new THttpRequest(FServer.Url(QStringLiteral("/headers")));
    signedHead->SetMethod(HmHeader);
    // Parameter signing combined with HEAD fails, and the log line ends in "UnKnown Error.".
    signedHead->SetSignatureMode(smSignParameter);
    auto outcome = Watch(signedHead);
    signedHead->Start();
    QTRY_COMPARE(outcome->Failures, 1);
    QVERIFY(FLog->Lines().last().endsWith(QStringLiteral("info = UnKnown Error.")));
}

// The Latin-1 byte of /latin1 only comes out as é if the declared charset is used; read as UTF-8
// it would be invalid.
void TestHttpRequest::answerDecodedWithDeclaredCharset()
{
    auto *request = new THttpRequest(FServer.Url(QStringLiteral("/latin1")));
    auto outcome = Watch(request);
    request->Start();
    QTRY_COMPARE(outcome->Successes, 1);
    QCOMPARE(outcome->Text, QString::fromUtf8("café"));
}

// The read timeout measures silence, not total time. /drip runs longer than 400 ms but succeeds,
// while /stall, silent for 1500 ms, fails with "Read timed out.". The 30 s limits only bound the
// wait.
void TestHttpRequest::readTimeoutRestartsOnProgress()
{
    // /drip takes about 1 s in all but is never silent for 400 ms.
    auto *drip = new THttpRequest(FServer.Url(QStringLiteral("/drip")));
    drip->SetReadTimeout(400);
    auto dripped = Watch(drip);
    drip->Start();
    QTRY_COMPARE_WITH_TIMEOUT(dripped->Calls(), 1, 30000);
    QCOMPARE(dripped->Successes, 1);
    QCOMPARE(dripped->Text, QStringLiteral("xxxxxxxx"));

    auto *stall = new THttpRequest(FServer.Url(QStringLiteral("/stall")));
    stall->SetReadTimeout(400);
    auto stalled = Watch(stall);
    stall->Start();
    QTRY_COMPARE_WITH_TIMEOUT(stalled->Calls(), 1, 30000);
    QCOMPARE(stalled->Failures, 1);
    QVERIFY(FLog->Lines().last().endsWith(QStringLiteral("info = Read timed out.")));
}

void TestHttpRequest::connectionFailureIsReported()
{
    // A port that was free a moment ago: nobody listens there.
    int port = 0;
    {
        // The server is destroyed at the end of this block, so its port was free a moment ago and
        // is now closed.
        TLocalHttpServer gone;
        port = gone.Start();
    }
    auto *request = new THttpRequest(QStringLiteral("http://127.0.0.1:%1/x").arg(port));
    auto outcome = Watch(request);
    request->Start();
    QTRY_COMPARE(outcome->Failures, 1);
    // Exactly one log line: the failure is logged once, and its prefix repeats the URL.
    QCOMPARE(FLog->Lines().size(), 1);
    QVERIFY(FLog->Lines().first().startsWith(
        QStringLiteral("HttpRequest error. URL = http://127.0.0.1:")));
}

// Listens with a backlog of 0, then opens three non-blocking connections that are never accepted,
// to fill the queue. A request with a 300 ms connect timeout must then fail with "Connect timed
// out.".
void TestHttpRequest::connectTimeout()
{
    // A listener whose accept queue is full and never drained: the next connection attempt
    // gets no answer at all.
    const int listener = ::socket(AF_INET, SOCK_STREAM, 0);
    sockaddr_in addr{};
    addr.sin_family = AF_INET;
    addr.sin_addr.s_addr = htonl(INADDR_LOOPBACK);
    socklen_t len = sizeof(addr);
    QCOMPARE(::bind(listener, reinterpret_cast<sockaddr *>(&addr), len), 0);
    QCOMPARE(::listen(listener, 0), 0);
    ::getsockname(listener, reinterpret_cast<sockaddr *>(&addr), &len);
    std::vector<int> fillers;
    for (int i = 0; i < 3; ++i) {
        const int filler = ::socket(AF_INET, SOCK_STREAM | SOCK_NONBLOCK, 0);
        ::connect(filler, reinterpret_cast<sockaddr *>(&addr), len);
        fillers.push_back(filler);
    }
    // Gives the filler handshakes time to complete before the request tries to connect.
    QTest::qWait(100);

    auto *request =
        new THttpRequest(QStringLiteral("http://127.0.0.1:%1/x").arg(ntohs(addr.sin_port)));
    request->SetConnectTimeout(300);
    auto outcome = Watch(request);
    request->Start();
    QTRY_COMPARE_WITH_TIMEOUT(outcome->Calls(), 1, 30000);
    QCOMPARE(outcome->Failures, 1);
    QVERIFY2(FLog->Lines().join('\n').endsWith(QStringLiteral("info = Connect timed out.")),
             qPrintable(FLog->Lines().join('\n')));
    // The fillers stay open until now so the queue stays full throughout the request.
    for (int filler : fillers)
        ::close(filler);
    ::close(listener);
}

// Checks the defaults: 10 s connect timeout, 180 s read timeout, asynchronous mode, auto-release,
// GET, multipart body type, no signing, no redirect handling, the signature parameter names, and
// no proxy.
void TestHttpRequest::defaults()
{
    THttpRequest request;
    QCOMPARE(request.ConnectTimeout(), 10000);
    QCOMPARE(request.ReadTimeout(), 180000);
    QCOMPARE(request.RequestMode(), dmAsynchronous);
    QVERIFY(request.AutoRelease());
    QCOMPARE(request.Method(), HmGET);
    QCOMPARE(request.BodyType(), btFormData);
    QCOMPARE(request.SignatureMode(), smNone);
    QVERIFY(!request.HandleRedirect());
    QCOMPARE(HttpRequestSetting()->SignatureKey(), QStringLiteral("sign"));
    QCOMPARE(HttpRequestSetting()->SignatureNonceStr(), QStringLiteral("nonceStr"));
    QVERIFY(!HttpRequestSetting()->ProxyParams());
}

// AddFreeNotifySelf ties the request to owner. Deleting the owner cancels the request at once:
// IsCancel is true right after the delete. The request then frees itself, and neither a callback
// nor a log line follows, even after /slow would have answered.
void TestHttpRequest::cancelByFreeingOwner()
{
    auto *owner = new QObject;
    auto *request = new THttpRequest(FServer.Url(QStringLiteral("/slow")));
    request->AddFreeNotifySelf(owner);
    QPointer<THttpRequest> alive(request);
    auto outcome = Watch(request);
    request->Start();
    QTRY_COMPARE(FServer.RequestCount(), size_t(1)); // in flight
    QVERIFY(request->IsWorking());
    delete owner;
    QVERIFY(request->IsCancel());
    QTRY_VERIFY(alive.isNull());
    // Waits past the 800 ms answer of /slow so that a late callback would show up.
    QTest::qWait(1000); // past the answer of /slow
    QCOMPARE(outcome->Calls(), 0);
    QCOMPARE(NetworkServiceGroup()->Count(), 0);
    QVERIFY(FLog->Lines().isEmpty());

    // An owner freed before the request got going: nothing is sent at all.
    owner = new QObject;
    request = new THttpRequest(FServer.Url(QStringLiteral("/echo")));
    request->AddFreeNotifySelf(owner);
    alive = request;
    outcome = Watch(request);
    request->Start();
    delete owner;
    QTRY_VERIFY(alive.isNull());
    QCOMPARE(outcome->Calls(), 0);
    // Still 1: init does not run between the two parts, so the first part's /slow request is the
    // only one, and nothing from the second request reached the server.
    QCOMPARE(FServer.RequestCount(), size_t(1));
}

// Cancel ends the request at once, so IsWorking is already false before the request frees itself,
// and no callback runs.
void TestHttpRequest::cancelByCall()
{
    auto *request = new THttpRequest(FServer.Url(QStringLiteral("/slow")));
    QPointer<THttpRequest> alive(request);
    auto outcome = Watch(request);
    request->Start();
    QTRY_COMPARE(FServer.RequestCount(), size_t(1));
    request->Cancel();
    QVERIFY(!request->IsWorking());
    QTRY_VERIFY(alive.isNull());
    QCOMPARE(outcome->Calls(), 0);
}

// Cancelled while the body is about to go up or going up: the request and its transport are
// freed while Qt may still run a read of the body that it queued before it saw the abort.
// Nothing differs in the callbacks; under AddressSanitizer a body freed before its reply
// shows (most rounds of a run catch it).
void TestHttpRequest::cancelDuringUpload_data()
{
    QTest::addColumn<bool>("stream");
    QTest::newRow("form body") << false;
    QTest::newRow("stream body") << true;
}

// The listener accepts connections but never reads. A 1 MiB body therefore fills the socket
// buffers and the upload stalls partway through. Cancelling after 0 to 20 ms moves the cancel
// across the connection being made and the upload itself.
void TestHttpRequest::cancelDuringUpload()
{
    QFETCH(bool, stream);
    QTcpServer listener; // takes connections and never reads
    QVERIFY(listener.listen(QHostAddress::LocalHost));
    QList<QTcpSocket *> peers;
    // Takes every pending connection and keeps it open until the end of the test.
    connect(&listener, &QTcpServer::newConnection, this, [&] {
        while (QTcpSocket *peer = listener.nextPendingConnection())
            peers.append(peer);
    });
    const QByteArray payload(1024 * 1024, 'x');
    // The cancel comes at a point that moves from round to round: before the connection is
    // made, as it is made, and while the body goes up.
    for (int delay = 0; delay <= 20; ++delay) {
        auto *request = new THttpRequest(
            QStringLiteral("http://127.0.0.1:%1/upload").arg(listener.serverPort()));
        request->SetMethod(HmPOST);
        if (stream) {
            QBuffer source;
            source.setData(payload);
            QVERIFY(source.open(QIODevice::ReadOnly));
            request->SetBodyType(btRaw);
            request->SetStream(&source);
        } else {
            request->SetBodyType(btFormUrlencoded);
            request->AddFormHeader(QStringLiteral("data"), QString::fromLatin1(payload), FhText);
        }
        QPointer<THttpRequest> alive(request);
        auto outcome = Watch(request);
        request->Start();
        // The delay grows by 1 ms each round, so the cancel lands at a different stage of the
        // request.
        QTest::qWait(delay);
        request->Cancel();
        QTRY_VERIFY(alive.isNull());
        QTest::qWait(50); // reads queued before the abort arrive now
        QCOMPARE(outcome->Calls(), 0);
    }
    // The accepted sockets are deleted only after every round has finished.
    qDeleteAll(peers);
}

// In dmSynchronize mode, Start returns only after the callback has run and the request has been
// freed. ReturnedAfterCallback, computed on the line after Start, checks exactly that. The
// callbacks run on the worker thread.
void TestHttpRequest::synchronousRequestOnWorkerThread()
{
    struct TResult {
        int Successes = 0;
        int Failures = 0;
        bool ReturnedAfterCallback = false;
        bool CallbackOnWorker = false;
        bool Freed = false;
        QString Text;
    };
    auto run = [](const QString &AURL) {
        TResult result;
        // The user-interface thread stays free; the worker needs nothing from it.
        RunOnThread([&] {
            auto *request = new THttpRequest(AURL);
            request->SetRequestMode(dmSynchronize);
            request->SetMethod(HmPut);
            request->SetBodyType(btFormUrlencoded);
            request->AddFormHeader(QStringLiteral("basedClientHash"), QStringLiteral("b"), FhText);
            // The destroyed signal marks when the request has been freed, so the code can see
            // whether that happened before Start returned.
            QObject::connect(request, &QObject::destroyed, [&] { result.Freed = true; });
            request->SetSuccessProc([&](const QString &AText) {
                ++result.Successes;
                result.Text = AText;
                result.CallbackOnWorker =
                    QThread::currentThread() != QCoreApplication::instance()->thread();
            });
            request->SetFailProc([&](THttpError) {
                ++result.Failures;
                result.CallbackOnWorker =
                    QThread::currentThread() != QCoreApplication::instance()->thread();
            });
            request->Start();
            result.ReturnedAfterCallback = result.Successes + result.Failures == 1 && result.Freed;
        });
        return result;
    };

    TResult ok = run(FServer.Url(QStringLiteral("/echo")));
    QCOMPARE(ok.Successes, 1);
    QCOMPARE(ok.Text, QStringLiteral("ok"));
    QVERIFY(ok.CallbackOnWorker);
    QVERIFY(ok.ReturnedAfterCallback);
    // A synchronous PUT with a urlencoded body sends the encoded form field.
    QCOMPARE(FServer.LastRequest().Body, std::string("basedClientHash=b"));

    // A 404 in synchronous mode reports failure on the worker thread, again before Start returns.
    TResult failed = run(FServer.Url(QStringLiteral("/status/404")));
    QCOMPARE(failed.Failures, 1);
    QVERIFY(failed.CallbackOnWorker);
    QVERIFY(failed.ReturnedAfterCallback);
}

// The worker ends right after Start, yet the success callback still arrives, on the main thread.
// RunOnThread processes events while waiting, so the request can make progress meanwhile. outcome
// is shared so the callback's copy outlives the worker.
void TestHttpRequest::asynchronousRequestStartedOnWorkerThread()
{
    auto outcome = std::make_shared<TOutcome>();
    QPointer<THttpRequest> alive;
    RunOnThread([&] {
        auto *request = new THttpRequest(FServer.Url(QStringLiteral("/echo")));
        request->SetSuccessProc([outcome](const QString &AText) {
            ++outcome->Successes;
            outcome->Text = AText;
            outcome->Thread = QThread::currentThread();
        });
        alive = request;
        request->Start(); // the worker ends right away, as the publishing worker does
    });
    QTRY_COMPARE(outcome->Successes, 1);
    QCOMPARE(outcome->Thread, QCoreApplication::instance()->thread());
    QTRY_VERIFY(alive.isNull());
}

// RegisterCallback makes the group call BeforeRequest synchronously inside Start with the request
// being started. While in flight the request is in the group, and it leaves when it finishes.
void TestHttpRequest::groupAndBeforeRequestCallback()
{
    struct TCallback : IBeforeRequestCallback {
        QList<TBaseRequest *> Seen;
        void BeforeRequest(TBaseRequest *ARequest) override { Seen.append(ARequest); }
    } callback;
    NetworkServiceGroup()->RegisterCallback(&callback);

    auto *request = new THttpRequest(FServer.Url(QStringLiteral("/echo")));
    auto outcome = Watch(request);
    request->Start();
    // Checked right after Start, so the callback ran during Start itself and exactly once.
    QCOMPARE(callback.Seen, QList<TBaseRequest *>{request});
    QVERIFY(NetworkServiceGroup()->Contains(request));
    QTRY_COMPARE(outcome->Successes, 1);
    QCOMPARE(NetworkServiceGroup()->Count(), 0);

    // Without AutoRelease the owner frees it; it has left the group all the same.
    auto *kept = new THttpRequest(FServer.Url(QStringLiteral("/echo")));
    kept->SetAutoRelease(false);
    outcome = Watch(kept);
    kept->Start();
    QTRY_COMPARE(outcome->Successes, 1);
    QTest::qWait(50);
    QVERIFY(!NetworkServiceGroup()->Contains(kept));
    QVERIFY(!kept->IsWorking());
    delete kept;
}

// Parameter signing adds sign=<32 characters> to the query that reaches the server. The failure
// log must keep the status and ordinary parameters such as pluginCode. It must show neither the
// token, whether from the Authorization header or the accessToken parameter, nor the signature.
void TestHttpRequest::failureLogHidesSecrets()
{
    const QString token = QStringLiteral("tok-3f9a77c1e2");
    auto *request = new THttpRequest(FServer.Url(QStringLiteral("/status/401?pluginCode=pc1")));
    request->AddHeader(QStringLiteral("Authorization"), QStringLiteral("Bearer ") + token);
    request->AddParameter(QStringLiteral("accessToken"), token);
    request->SetSignatureMode(smSignParameter);
    auto outcome = Watch(request);
    request->Start();
    QTRY_COMPARE(outcome->Failures, 1);
    const QString seen = QString::fromStdString(FServer.LastRequest().Target);
    // Takes everything after "sign=". Its length is exactly 32 only when sign is the last
    // parameter.
    const QString sign = seen.section(QStringLiteral("sign="), 1);
    QCOMPARE(sign.size(), 32);
    const QString line = FLog->Lines().join('\n');
    QVERIFY2(line.contains(QStringLiteral("http response code = 401")), qPrintable(line));
    QVERIFY2(line.contains(QStringLiteral("pluginCode=pc1")), qPrintable(line));
    QVERIFY2(!line.contains(token), qPrintable(line));
    QVERIFY2(!line.contains(sign), qPrintable(line));
}

// A forward proxy receives the absolute URL as its target. Without the right Proxy-Authorization
// it answers 407 with a Basic challenge. With it, it answers for the origin itself, so the text
// echoes the full target URL and the origin records no request.
void TestHttpRequest::httpProxySettingApplied()
{
    // A forward proxy that wants "user"/"secret" and then answers for the origin itself.
    TLocalHttpServer proxy;
    // The header value is "Basic " followed by the Base64 of "user:secret".
    const std::string expectedAuth = "Basic " + QByteArray("user:secret").toBase64().toStdString();
    proxy.Server.Get(
        ".*", proxy.Recorded([expectedAuth](const httplib::Request &req, httplib::Response &res) {
            if (req.get_header_value("Proxy-Authorization") != expectedAuth) {
                res.status = 407;
                res.set_header("Proxy-Authenticate", "Basic realm=\"proxy\"");
                return;
            }
            res.set_content("via proxy " + req.target, "text/plain");
        }));
    QVERIFY(proxy.Start() > 0);

    TProxyParams params;
    params.ProxyType = PtHttpProxy;
    params.IpAddress = QStringLiteral("127.0.0.1");
    params.Port = proxy.Port();
    params.UserName = QStringLiteral("user");
    params.Password = QStringLiteral("secret");
    // The setting is process-wide; cleanup resets it after the test.
    HttpRequestSetting()->SetProxyParams(&params);

    const QString target = QStringLiteral("http://127.0.0.1:%1/echo?a=1").arg(FServer.Port());
    auto *request = new THttpRequest(target);
    auto outcome = Watch(request);
    request->Start();
    QTRY_COMPARE(outcome->Calls(), 1);
    QCOMPARE(outcome->Successes, 1);
    QCOMPARE(outcome->Text, QStringLiteral("via proxy ") + target);
    QCOMPARE(FServer.RequestCount(), size_t(0)); // the origin was never reached directly

    // A setting of kind PtNone leaves no proxy.
    params.ProxyType = PtNone;
    HttpRequestSetting()->SetProxyParams(&params);
    QVERIFY(!HttpRequestSetting()->ProxyParams());
    auto *direct = new THttpRequest(target);
    outcome = Watch(direct);
    direct->Start();
    QTRY_COMPARE(outcome->Successes, 1);
    QCOMPARE(outcome->Text, QStringLiteral("ok"));
}

// A SOCKS5 proxy with username/password authentication relays one request to the origin, so both
// Relayed and the origin's request count are 1. With a wrong password the proxy counts a refusal
// and the request fails.
void TestHttpRequest::socksProxySettingApplied()
{
    TSocks5Server socks("user", "secret");
    const int port = socks.Start();
    QVERIFY(port > 0);
    TProxyParams params;
    params.ProxyType = PtSocksProxy;
    params.IpAddress = QStringLiteral("127.0.0.1");
    params.Port = port;
    params.UserName = QStringLiteral("user");
    params.Password = QStringLiteral("secret");
    HttpRequestSetting()->SetProxyParams(&params);

    auto *request = new THttpRequest(FServer.Url(QStringLiteral("/echo")));
    auto outcome = Watch(request);
    request->Start();
    QTRY_COMPARE_WITH_TIMEOUT(outcome->Calls(), 1, 10000);
    QCOMPARE(outcome->Successes, 1);
    QCOMPARE(socks.Relayed.load(), 1);
    QCOMPARE(FServer.RequestCount(), size_t(1));

    // Wrong credentials: the proxy refuses, the request fails.
    params.Password = QStringLiteral("wrong");
    HttpRequestSetting()->SetProxyParams(&params);
    auto *refused = new THttpRequest(FServer.Url(QStringLiteral("/echo?again=1")));
    outcome = Watch(refused);
    refused->Start();
    QTRY_COMPARE_WITH_TIMEOUT(outcome->Calls(), 1, 10000);
    QCOMPARE(outcome->Failures, 1);
    // Checked as at least one, since only the refusal matters here, not how many attempts reached
    // the proxy.
    QVERIFY(socks.Refused.load() >= 1);
}

// Creates a QCoreApplication without a GUI and runs every private slot in order, with init and
// cleanup around each test function.
QTEST_GUILESS_MAIN(TestHttpRequest)
#include "TestHttpRequest.moc"
