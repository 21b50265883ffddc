// Downloads into memory and files, multipart uploads, progress and cancellation, against a
// local server.

#include "Corvane/Appender.h"
#include "Corvane/Http/Downloader.h"
#include "Corvane/Logger.h"
#include "Corvane/LoggingEvent.h"
#include "support/LocalHttpServer.h"

#include <QDir>
#include <QElapsedTimer>
#include <QFile>
#include <QMutex>
#include <QPointer>
#include <QTemporaryDir>
#include <QTest>

#ifndef Q_OS_WIN
#include <sys/socket.h>
#endif

#include <memory>

namespace
{

// Keeps the message of each logging event, guarded by a mutex because events may be appended from
// threads other than the one the test reads from.
class TCaptureAppender : public TAppender
{
public:
    // Returns a copy, so callers never hold the lock or see the list change under them.
    QStringList Lines()
    {
        QMutexLocker lock(&FLock);
        return FLines;
    }
    void Clear()
    {
        QMutexLocker lock(&FLock);
        FLines.clear();
    }

protected:
    void DoAppend(const TLoggingEvent *AEvent) override
    {
        QMutexLocker lock(&FLock);
        FLines.append(AEvent->Msg());
    }

private:
    QMutex FLock;
    QStringList FLines;
};

// What a transfer reported, through its events and its procedures.
struct TReport {
    QList<int> Progress;   // from the procedure
    int EventProgress = 0; // calls of the event
    int Completed = 0;
    int Failed = 0;
    QByteArray Data;  // memory download
    QString SavePath; // file download
    QString Response; // upload
    // The tests wait for this to reach 1, meaning exactly one of completion or failure was
    // reported.
    int Calls() const { return Completed + Failed; }
};

// Hooks every event and procedure of a transfer to a shared report; each lambda holds the
// shared_ptr, so the report stays valid even after the transfer deletes itself.
std::shared_ptr<TReport> Watch(TDownloader *ATransfer)
{
    auto report = std::make_shared<TReport>();
    ATransfer->SetOnProgress([report](TDownloader *, int) { ++report->EventProgress; });
    ATransfer->SetOnProgressProc([report](int APercent) { report->Progress.append(APercent); });
    ATransfer->SetOnComplete([report](TDownloader *ASender) {
        // qobject_cast returns null for every type but the transfer's own, so only the matching
        // result accessor is read.
        if (auto *memory = qobject_cast<TMemoryDownload *>(ASender)) {
            report->Data = memory->Data();
            // The stream's position must equal the data size: it is left at the end of what was
            // written, not rewound.
            QCOMPARE(memory->MemoryStream()->pos(), qint64(report->Data.size()));
        }
        if (auto *file = qobject_cast<TFileDownloader *>(ASender))
            report->SavePath = file->SavePath();
        if (auto *upload = qobject_cast<TFileUploader *>(ASender))
            report->Response = upload->Response();
    });
    ATransfer->SetOnCompleteProc([report] { ++report->Completed; });
    ATransfer->SetOnFailedProc([report] { ++report->Failed; });
    return report;
}

// Progress as it must look: within 0..100, never backwards, ending at 100 (so 100 comes
// only at the end).
bool ProgressWellFormed(const QList<int> &AValues)
{
    // An empty list fails, as does one not ending at 100; e.g. 0,40,40,100 passes while 50,30,100
    // fails on the step backwards.
    if (AValues.isEmpty() || AValues.last() != 100)
        return false;
    for (int i = 0; i < AValues.size(); ++i) {
        if (AValues[i] < 0 || AValues[i] > 100 || (i > 0 && AValues[i] < AValues[i - 1]))
            return false;
    }
    return true;
}

// Joins the values with commas, e.g. "0,40,100", for the failure message.
QString Text(const QList<int> &AValues)
{
    QStringList texts;
    for (int value : AValues)
        texts.append(QString::number(value));
    return texts.join(QLatin1Char(','));
}

// Repeats a to z, so byte 27 is 'b'; the pattern is the same on every call, letting the server cut
// pieces from it by offset and the test compare whole bodies.
QByteArray Pattern(int ASize)
{
    QByteArray bytes(ASize, Qt::Uninitialized);
    for (int i = 0; i < ASize; ++i)
        bytes[i] = char('a' + i % 26);
    return bytes;
}

// One multipart part as the upload handler received it.
struct TPart {
    std::string Name;
    std::string FileName;
    std::string ContentType;
    std::string Content;
};

} // namespace

class TestDownloader : public QObject
{
    Q_OBJECT

private slots:
    void initTestCase();
    void init();

    void memoryDownloadWithProgress();
    void emptyBodyCompletes();
    void emptyUrlFailsAtOnce();
    void escapedQueryGoesOutAsWritten();
    void fileDownloaderNaming_data();
    void fileDownloaderNaming();
    void cancelRunningDownload();
    void uploadMultipart();
    void uploadOfMissingFileSendsNothing();
    void uploadTimeoutOnlyWhenStalled();

private:
    TLocalHttpServer FServer;
    std::shared_ptr<TCaptureAppender> FLog;
    // FParts is written on the server's thread and read by the test, so both go through this
    // mutex.
    std::mutex FPartsLock;
    std::vector<TPart> FParts;
    QTemporaryDir FDir;
};

void TestDownloader::initTestCase()
{
    using namespace httplib;
    QVERIFY(FDir.isValid());
    // 1000 bytes with their length announced, in pieces of 100 (slowly: Qt reports
    // progress at most every 100 ms).
    FServer.Server.Get("/bytes1000", [](const Request &, Response &res) {
        // The announced length of 1000 lets the client compute percentages; each call sends the
        // 100 bytes at the given offset (0..99, then 100..199, and so on) and the server calls
        // again at the new offset.
        res.set_content_provider(
            1000, "application/octet-stream", [](size_t AOffset, size_t, DataSink &sink) {
                std::this_thread::sleep_for(std::chrono::milliseconds(60));
                const QByteArray piece = Pattern(1000).mid(qsizetype(AOffset), 100);
                sink.write(piece.constData(), size_t(piece.size()));
                return true;
            });
    });
    FServer.Server.Get("/empty", [](const Request &, Response &res) {
        res.set_content("", "application/octet-stream");
    });
    FServer.Server.Get("/installer", [](const Request &, Response &res) {
        res.set_content("installer-bytes", "application/octet-stream");
    });
    // A 404 with no body.
    FServer.Server.Get("/missing", [](const Request &, Response &res) { res.status = 404; });
    // Recorded makes the request visible through Requests and RequestCount, which the query and
    // cancel tests inspect.
    FServer.Server.Get("/qr", FServer.Recorded([](const Request &, Response &res) {
        res.set_content("picture", "image/png");
    }));
    FServer.Server.Get("/slow", FServer.Recorded([](const Request &, Response &res) {
        // Chunked, so no length is known; one byte every 100 ms until offset 15 keeps the transfer
        // running for about 1.5 s, long enough to cancel it midway.
        res.set_chunked_content_provider(
            "application/octet-stream", [](size_t AOffset, DataSink &sink) {
                std::this_thread::sleep_for(std::chrono::milliseconds(100));
                if (AOffset >= 15)
                    sink.done();
                else
                    sink.write("x", 1);
                return true;
            });
    }));
    // Multipart: every part in the order it arrives.
    FServer.Server.Post(
        "/upload", [this](const Request &req, Response &res, const ContentReader &reader) {
            // The header callback opens a new part and the data callback appends to the last one,
            // so parts keep their arrival order and split content joins up.
            std::vector<TPart> parts;
            reader(
                [&](const MultipartFormData &AHeader) {
                    parts.push_back(
                        {AHeader.name, AHeader.filename, AHeader.content_type, std::string()});
                    return true;
                },
                [&](const char *AData, size_t ALength) {
                    parts.back().Content.append(AData, ALength);
                    return true;
                });
            FServer.Record(req);
            {
                std::lock_guard<std::mutex> lock(FPartsLock);
                // Copied under the lock only after the whole body was read, so the test never sees
                // a half-filled list.
                FParts = parts;
            }
            res.set_content(R"({"code":0,"payload":{"taskKey":"T1"}})", "application/json");
        });
    // Idle keep-alive connections are closed after 1 second.
    FServer.Server.set_keep_alive_timeout(1);
    // Start returns the port, which is above 0 only when listening began.
    QVERIFY(FServer.Start() > 0);

    FLog = std::make_shared<TCaptureAppender>();
    FLog->SetName(QStringLiteral("capture"));
    // Registered once for the whole run; init empties it before each test.
    TLogger::GetInstance()->AddAppender(FLog);
}

void TestDownloader::init()
{
    FServer.ClearRequests();
    FLog->Clear();
    std::lock_guard<std::mutex> lock(FPartsLock);
    FParts.clear();
}

void TestDownloader::memoryDownloadWithProgress()
{
    auto *download = new TMemoryDownload(FServer.Url(QStringLiteral("/bytes1000")));
    QPointer<TMemoryDownload> alive(download);
    auto report = Watch(download);
    download->Start();
    QTRY_COMPARE(report->Calls(), 1);
    QCOMPARE(report->Completed, 1);
    QCOMPARE(report->Data, Pattern(1000));
    QVERIFY2(ProgressWellFormed(report->Progress), qPrintable(Text(report->Progress)));
    // More than two values shows intermediate percentages arrived, not just a start and the final
    // 100.
    QVERIFY(report->Progress.size() > 2); // the pieces were reported as they came
    // The event and the procedure fire once each per progress report.
    QCOMPARE(report->EventProgress, report->Progress.size());
    QTRY_VERIFY(alive.isNull());
}

void TestDownloader::emptyBodyCompletes()
{
    auto *memory = new TMemoryDownload(FServer.Url(QStringLiteral("/empty")));
    auto report = Watch(memory);
    memory->Start();
    QTRY_COMPARE(report->Completed, 1);
    QVERIFY(report->Data.isEmpty());

    const QString path = FDir.filePath(QStringLiteral("empty.bin"));
    auto *file = new TFileDownloader(FServer.Url(QStringLiteral("/empty")));
    file->SetSavePath(path);
    report = Watch(file);
    file->Start();
    QTRY_COMPARE(report->Completed, 1);
    // Even with no body, the file downloader creates the target, with size 0.
    QVERIFY(QFileInfo(path).isFile());
    QCOMPARE(QFileInfo(path).size(), qint64(0));
}

void TestDownloader::emptyUrlFailsAtOnce()
{
    for (TRequestMode mode : {dmAsynchronous, dmSynchronize}) {
        auto *download = new TMemoryDownload();
        download->SetRequestMode(mode);
        auto report = Watch(download);
        download->Start();
        if (mode == dmSynchronize)
            QCOMPARE(report->Failed, 1); // before Start returned
        QTRY_COMPARE(report->Failed, 1);
        QCOMPARE(report->Completed, 0);
    }
    // A failure from an empty URL logs nothing, unlike the missing upload file or the blocked
    // target, which log one line each.
    QVERIFY(FLog->Lines().isEmpty());
}

void TestDownloader::escapedQueryGoesOutAsWritten()
{
    // An address handed over by a service (a QR picture) whose query is already escaped:
    // the request carries the escapes unchanged, so the server reads the values it made.
    auto *download = new TMemoryDownload(
        FServer.Url(QStringLiteral("/qr?ticket=gQ%3D%3D&sig=a%2Bb%26c&name=x y")));
    auto report = Watch(download);
    download->Start();
    QTRY_COMPARE(report->Calls(), 1);
    QCOMPARE(report->Completed, 1);
    QCOMPARE(report->Data, QByteArray("picture"));
    const std::vector<TLocalHttpServer::TRecorded> requests = FServer.Requests();
    QCOMPARE(requests.size(), size_t(1));
    // The space goes out as %20 while %3D, %2B and %26 stay as written, so the existing escapes
    // are neither decoded nor escaped twice.
    QCOMPARE(QString::fromStdString(requests[0].Target),
             QStringLiteral("/qr?ticket=gQ%3D%3D&sig=a%2Bb%26c&name=x%20y"));
}

void TestDownloader::fileDownloaderNaming_data()
{
    QTest::addColumn<QString>("target");      // relative to the case's folder
    QTest::addColumn<QStringList>("blocked"); // folders in the way (cannot be deleted as files)
    QTest::addColumn<QStringList>("files");   // existing plain files
    QTest::addColumn<bool>("autoRename");
    QTest::addColumn<QString>("written"); // empty: the download fails

    QTest::newRow("new file") << "setup.exe" << QStringList() << QStringList() << true
                              << "setup.exe";
    QTest::newRow("existing file replaced")
        << "setup.exe" << QStringList() << QStringList{"setup.exe"} << true << "setup.exe";
    // A folder under the target name cannot be replaced, so with AutoRename "(1)" is put before
    // the extension.
    QTest::newRow("blocked, first number")
        << "setup.exe" << QStringList{"setup.exe"} << QStringList() << true << "setup(1).exe";
    // setup(1).exe exists as a plain file, so the number moves on to 2 and that file is left
    // alone.
    QTest::newRow("blocked, next free number")
        << "setup.exe" << QStringList{"setup.exe"} << QStringList{"setup(1).exe"} << true
        << "setup(2).exe";
    // The number goes before the last dot only.
    QTest::newRow("blocked, several dots") << "my.setup.1.exe" << QStringList{"my.setup.1.exe"}
                                           << QStringList() << true << "my.setup.1(1).exe";
    QTest::newRow("blocked, no extension")
        << "setup" << QStringList{"setup"} << QStringList() << true << "setup(1)";
    // Without AutoRename a blocked target fails the download and logs one line.
    QTest::newRow("blocked without AutoRename")
        << "setup.exe" << QStringList{"setup.exe"} << QStringList() << false << QString();
    QTest::newRow("missing folder made")
        << "update/setup.exe" << QStringList() << QStringList() << true << "update/setup.exe";
}

void TestDownloader::fileDownloaderNaming()
{
    QFETCH(QString, target);
    QFETCH(QStringList, blocked);
    QFETCH(QStringList, files);
    QFETCH(bool, autoRename);
    QFETCH(QString, written);

    // Each row gets its own folder, so no row sees another's files.
    QTemporaryDir dir;
    for (const QString &folder : blocked)
        QVERIFY(QDir(dir.path()).mkpath(folder));
    for (const QString &name : files) {
        QFile file(dir.filePath(name));
        QVERIFY(file.open(QIODevice::WriteOnly));
        file.write("old");
    }

    auto *download = new TFileDownloader(FServer.Url(QStringLiteral("/installer")));
    download->SetSavePath(dir.filePath(target));
    download->SetAutoRename(autoRename);
    auto report = Watch(download);
    download->Start();
    QTRY_COMPARE(report->Calls(), 1);
    if (written.isEmpty()) {
        QCOMPARE(report->Failed, 1);
        QCOMPARE(FLog->Lines().size(), 1);
        return;
    }
    QCOMPARE(report->Completed, 1);
    QCOMPARE(report->SavePath, dir.filePath(written));
    QFile file(dir.filePath(written));
    QVERIFY(file.open(QIODevice::ReadOnly));
    QCOMPARE(file.readAll(), QByteArray("installer-bytes"));
    // Files other than the one written must still exist: renaming never overwrites a numbered file
    // already there.
    for (const QString &name : files)
        if (name != written)
            QVERIFY(QFileInfo::exists(dir.filePath(name)));
}

void TestDownloader::cancelRunningDownload()
{
    const QString path = FDir.filePath(QStringLiteral("cancelled.bin"));
    // Cancels once through Cancel and once by deleting the owner registered with
    // AddFreeNotifySelf; both must end the transfer the same way.
    for (bool byOwner : {false, true}) {
        auto *owner = new QObject;
        auto *download = new TFileDownloader(FServer.Url(QStringLiteral("/slow")));
        download->SetSavePath(path);
        download->AddFreeNotifySelf(owner);
        QPointer<TFileDownloader> alive(download);
        auto report = Watch(download);
        download->Start();
        // Waiting for the server to receive the request ensures the cancel hits a transfer that is
        // under way.
        QTRY_VERIFY(FServer.RequestCount() > 0);
        QVERIFY(download->IsWorking());
        if (byOwner)
            delete owner;
        else
            download->Cancel();
        QTRY_VERIFY(alive.isNull());
        const int progressSeen = report->Progress.size();
        // At one byte per 100 ms, 300 ms is long enough for any late completion, failure or
        // progress report to show up.
        QTest::qWait(300);
        QCOMPARE(report->Calls(), 0);
        QCOMPARE(report->Progress.size(), progressSeen);
        // The partial file is removed after a cancel.
        QVERIFY(!QFileInfo::exists(path));
        if (!byOwner)
            delete owner;
        // Clears the record so the next round's RequestCount wait sees only its own request.
        FServer.ClearRequests();
    }
    QVERIFY(FLog->Lines().isEmpty());
}

void TestDownloader::uploadMultipart()
{
    const QString package = FDir.filePath(QStringLiteral("P1_upload.zip"));
    const QString notes = FDir.filePath(QStringLiteral("notes.txt"));
    const QByteArray content = Pattern(300000);
    {
        QFile file(package);
        QVERIFY(file.open(QIODevice::WriteOnly));
        file.write(content);
        QFile text(notes);
        QVERIFY(text.open(QIODevice::WriteOnly));
        text.write("hello");
    }
    auto *upload = new TFileUploader(FServer.Url(QStringLiteral("/upload")));
    upload->AddHeader(QStringLiteral("Authorization"), QStringLiteral("Bearer t"));
    upload->AddFormHeader(QStringLiteral("file"), package, FhFile);
    upload->AddFormHeader(QStringLiteral("basedClientHash"), QStringLiteral("B H"), FhText);
    // The FhStream header is not sent: five headers yield four parts.
    upload->AddFormHeader(QStringLiteral("ignored"), QStringLiteral("stream"), FhStream);
    upload->AddFormHeader(QStringLiteral("notes"), notes, FhFile);
    // Non-ASCII text goes out as UTF-8; the character below is sent as the three bytes E9 A1 B5.
    upload->AddFormHeader(QStringLiteral("pageClientHash"), QString::fromUtf8("页"), FhText);
    // 600000 ms keeps the read time-out out of the way of this 300000-byte upload.
    upload->SetReadTimeout(600000);
    auto report = Watch(upload);
    upload->Start();
    QTRY_COMPARE(report->Calls(), 1);
    QCOMPARE(report->Completed, 1);
    QCOMPARE(report->Response, QStringLiteral(R"({"code":0,"payload":{"taskKey":"T1"}})"));
    QVERIFY2(ProgressWellFormed(report->Progress), qPrintable(Text(report->Progress)));

    std::vector<TPart> parts;
    {
        std::lock_guard<std::mutex> lock(FPartsLock);
        parts = FParts;
    }
    QCOMPARE(parts.size(), size_t(4));
    QCOMPARE(parts[0].Name, std::string("file"));
    QCOMPARE(parts[0].FileName, std::string("P1_upload.zip"));
    // The content type comes from the extension: .zip here, .txt giving text/plain below.
    QCOMPARE(parts[0].ContentType, std::string("application/zip"));
    QCOMPARE(QByteArray::fromStdString(parts[0].Content), content);
    QCOMPARE(parts[1].Name, std::string("basedClientHash"));
    QCOMPARE(parts[1].Content, std::string("B H"));
    // Text parts carry no file name.
    QCOMPARE(parts[1].FileName, std::string());
    QCOMPARE(parts[2].Name, std::string("notes"));
    QCOMPARE(parts[2].FileName, std::string("notes.txt"));
    QCOMPARE(parts[2].ContentType, std::string("text/plain"));
    QCOMPARE(parts[3].Name, std::string("pageClientHash"));
    QCOMPARE(parts[3].Content, std::string("\xE9\xA1\xB5"));
    QCOMPARE(FServer.LastRequest().Header("Authorization"), std::string("Bearer t"));
}

void TestDownloader::uploadOfMissingFileSendsNothing()
{
    auto *upload = new TFileUploader(FServer.Url(QStringLiteral("/upload")));
    upload->AddFormHeader(QStringLiteral("file"), FDir.filePath(QStringLiteral("nothere.zip")),
                          FhFile);
    upload->AddFormHeader(QStringLiteral("pageClientHash"), QStringLiteral("p"), FhText);
    QPointer<TFileUploader> alive(upload);
    auto report = Watch(upload);
    upload->Start();
    QTRY_COMPARE(report->Calls(), 1);
    QCOMPARE(report->Failed, 1);
    QTRY_VERIFY(alive.isNull());
    // The extra 100 ms lets a request that might still be on its way arrive before the count is
    // checked.
    QTest::qWait(100);
    QCOMPARE(FServer.RequestCount(), size_t(0));
    // The single log line names the missing file.
    QCOMPARE(FLog->Lines().size(), 1);
    QVERIFY2(FLog->Lines().first().contains(QStringLiteral("nothere.zip")),
             qPrintable(FLog->Lines().first()));
}

void TestDownloader::uploadTimeoutOnlyWhenStalled()
{
    // A server with a small receive buffer that reads the body at a steady 8 MiB/s (paced by
    // the clock, so a loaded machine only makes it slower in total, never burstier), or stops
    // reading until released: the upload advances only as fast as the server reads. The
    // sender's socket buffer (at most 4 MiB here) drains in half a second, far below the read
    // time-out of 2.5 s, while the 48 MiB take at least 6 s, more than twice the time-out.
    std::atomic<bool> release{false};
    TLocalHttpServer server;
    // A 64 KiB receive buffer keeps the server's kernel from absorbing much of the body ahead of
    // the handler; the casts match setsockopt's signature on Windows, which takes const char *.
    server.Server.set_socket_options([](socket_t ASocket) {
        const int one = 1;
        const int small = 64 * 1024;
        ::setsockopt(ASocket, SOL_SOCKET, SO_REUSEADDR, reinterpret_cast<const char *>(&one),
                     sizeof(one));
        ::setsockopt(ASocket, SOL_SOCKET, SO_RCVBUF, reinterpret_cast<const char *>(&small),
                     sizeof(small));
    });
    server.Server.Post("/upload", [&release](const httplib::Request &req, httplib::Response &res,
                                             const httplib::ContentReader &reader) {
        const bool stall = req.has_param("stall");
        const auto start = std::chrono::steady_clock::now();
        size_t total = 0;
        reader([](const httplib::MultipartFormData &) { return true; },
               [&](const char *, size_t ALength) {
                   total += ALength;
                   // A stalled request stops reading for up to 6000 × 10 ms = 60 s, or until the
                   // test sets release.
                   for (int i = 0; stall && !release && i < 6000; ++i)
                       std::this_thread::sleep_for(std::chrono::milliseconds(10));
                   // 8 MiB/s: the time at which this many bytes are due.
                   std::this_thread::sleep_until(start + std::chrono::microseconds(total / 8));
                   return true;
               });
        // Answers with the byte count it read.
        res.set_content(std::to_string(total), "text/plain");
    });
    QVERIFY(server.Start() > 0);

    // Far more than the socket buffers hold.
    const QString package = FDir.filePath(QStringLiteral("big.zip"));
    {
        QFile file(package);
        QVERIFY(file.open(QIODevice::WriteOnly));
        file.write(Pattern(48 * 1024 * 1024));
    }
    constexpr int ReadTimeout = 2500;
    QElapsedTimer clock;
    clock.start();
    auto *slow = new TFileUploader(server.Url(QStringLiteral("/upload")));
    slow->AddFormHeader(QStringLiteral("file"), package, FhFile);
    slow->SetReadTimeout(ReadTimeout);
    auto report = Watch(slow);
    slow->Start();
    QTRY_COMPARE_WITH_TIMEOUT(report->Calls(), 1, 120000);
    QVERIFY2(report->Completed == 1, qPrintable(FLog->Lines().join('\n')));
    // Taking more than 5000 ms and still completing shows that the time-out measures stalls, not
    // the total duration.
    QVERIFY2(clock.elapsed() > 2 * ReadTimeout, "the upload was too fast to show anything");
    QVERIFY(ProgressWellFormed(report->Progress));

    auto *stalled = new TFileUploader(server.Url(QStringLiteral("/upload?stall=1")));
    stalled->AddFormHeader(QStringLiteral("file"), package, FhFile);
    stalled->SetReadTimeout(ReadTimeout);
    report = Watch(stalled);
    stalled->Start();
    // The stalled server reads nothing for up to 60 s, so this wait is bounded by the client's 2.5
    // s read time-out plus margin.
    QTRY_COMPARE_WITH_TIMEOUT(report->Calls(), 1, 60000);
    // Set after the failure so the handler stops sleeping and the local server can shut down when
    // the test ends.
    release = true;
    QCOMPARE(report->Failed, 1);
    // The last log line carries the time-out message, telling a stall apart from other failures.
    QVERIFY2(FLog->Lines().last().contains(QStringLiteral("Read timed out.")),
             qPrintable(FLog->Lines().join('\n')));
}

// Needs only a QCoreApplication event loop for the network transfers.
QTEST_GUILESS_MAIN(TestDownloader)
#include "TestDownloader.moc"
