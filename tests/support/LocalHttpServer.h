#pragma once

// A small HTTP server for tests: cpp-httplib listening on a free loopback port on a thread
// of its own. Register handlers on Server before Start(); every request that reaches a
// handler is recorded (method, target as sent, headers, body) and can be read with
// Requests(). The destructor stops the server and joins its thread.
//
//     TLocalHttpServer server;
//     server.Server.Get("/hello", server.Recorded([](const httplib::Request &, httplib::Response
//     &res) {
//         res.set_content("hi", "text/plain");
//     }));
//     server.Start();
//     QString url = server.Url("/hello");

#include <httplib.h>

#include <QString>
#include <QThread>

#include <chrono>
#include <mutex>
#include <string>
#include <thread>
#include <vector>

class TLocalHttpServer
{
public:
    struct TRecorded {
        std::string Method;
        std::string Target; // path and query exactly as sent
        std::string Path;
        httplib::Headers Headers;
        std::string Body; // empty for multipart bodies read by a content reader

        std::string Header(const std::string &AName) const
        {
            auto it = Headers.find(AName);
            return it == Headers.end() ? std::string() : it->second;
        }
        bool HasHeader(const std::string &AName) const
        {
            return Headers.find(AName) != Headers.end();
        }
    };

    TLocalHttpServer() = default;

    // A handler that records the request before running AHandler.
    httplib::Server::Handler Recorded(httplib::Server::Handler AHandler)
    {
        return [this, AHandler](const httplib::Request &req, httplib::Response &res) {
            Record(req);
            AHandler(req, res);
        };
    }
    // Records a request (handlers with a content reader call it themselves).
    void Record(const httplib::Request &req, const std::string &ABody = std::string())
    {
        std::lock_guard<std::mutex> lock(FLock);
        FRequests.push_back(
            {req.method, req.target, req.path, req.headers, ABody.empty() ? req.body : ABody});
    }

    ~TLocalHttpServer() { Stop(); }

    TLocalHttpServer(const TLocalHttpServer &) = delete;
    TLocalHttpServer &operator=(const TLocalHttpServer &) = delete;

    // Binds 127.0.0.1 on a free port and starts listening; returns the port (0 on failure).
    int Start()
    {
        FPort = Server.bind_to_any_port("127.0.0.1");
        if (FPort <= 0)
            return 0;
        FThread = std::thread([this] { Server.listen_after_bind(); });
        for (int i = 0; i < 500 && !Server.is_running(); ++i)
            std::this_thread::sleep_for(std::chrono::milliseconds(2));
        return FPort;
    }

    void Stop()
    {
        if (FThread.joinable()) {
            Server.stop();
            FThread.join();
        }
    }

    int Port() const { return FPort; }
    QString Origin() const { return QStringLiteral("http://127.0.0.1:%1").arg(FPort); }
    QString Url(const QString &APath) const { return Origin() + APath; }

    std::vector<TRecorded> Requests() const
    {
        std::lock_guard<std::mutex> lock(FLock);
        return FRequests;
    }
    size_t RequestCount() const
    {
        std::lock_guard<std::mutex> lock(FLock);
        return FRequests.size();
    }
    TRecorded LastRequest() const
    {
        std::lock_guard<std::mutex> lock(FLock);
        return FRequests.empty() ? TRecorded() : FRequests.back();
    }
    void ClearRequests()
    {
        std::lock_guard<std::mutex> lock(FLock);
        FRequests.clear();
    }

    httplib::Server Server;

private:
    mutable std::mutex FLock;
    std::vector<TRecorded> FRequests;
    std::thread FThread;
    int FPort = 0;
};
