// brevin-preview: a stand-in of the design tool's preview server.
//
// Serves the files of one folder over plain HTTP GET on the loopback address, as the
// design tool's preview does: content types by extension, 404 for a missing file, raw
// UTF-8 and percent-encoded paths alike. A few switches make it misbehave for fault
// tests (slow answers, dropped connections, stopping after a number of requests).
//
// On start it prints "PORT <n>" on its own line of standard output (useful with --port 0),
// then serves until SIGINT/SIGTERM or, with --fail-mode stop, until it stops itself.

#include <httplib.h>

#include <algorithm>
#include <atomic>
#include <chrono>
#include <csignal>
#include <cstdio>
#include <cstdlib>
#include <filesystem>
#include <fstream>
#include <iostream>
#include <iterator>
#include <memory>
#include <mutex>
#include <optional>
#include <sstream>
#include <string>
#include <thread>
#include <vector>

#include <signal.h>
#include <unistd.h>

namespace fs = std::filesystem;

namespace
{

enum class FailMode { Stop, Reset, Status, Stall };

struct Options {
    fs::path root;
    std::string host = "127.0.0.1";
    int port = 32767;
    std::string fileName; // adds "{ fileName : '<name>'}" to start.html when set
    int delayMs = 0;      // delay before every answer
    long failAfter = -1;  // requests answered normally before failing; -1: never
    long failCount = -1;  // requests that fail after those; -1: every later one
    FailMode failMode = FailMode::Stop;
    int stallMs =
        -1; // how long a stalled answer waits before the connection drops; -1: until stopped
    std::vector<std::string> resetPaths; // requests whose path contains one of these are dropped
    bool log = false;
};

void usage()
{
    std::cerr << "usage: brevin-preview --root DIR [--port N] [--host ADDR] [--file-name NAME]\n"
                 "                      [--delay-ms N] [--fail-after N] [--fail-count N]\n"
                 "                      [--fail-mode stop|reset|status|stall] [--stall-ms N]\n"
                 "                      [--reset-path TEXT]... [--log]\n"
                 "  --port 0 picks a free port; the port is printed as \"PORT <n>\".\n"
                 "  --fail-after N answers N requests, then: stop = stop listening and exit,\n"
                 "    reset = drop every later connection mid-answer, status = answer 500,\n"
                 "    stall = send nothing (for --stall-ms N, then drop the connection; until\n"
                 "    stopped without it).\n"
                 "  --fail-count N only the N requests after those fail; later ones are answered.\n"
                 "  --reset-path TEXT drops every request whose decoded path contains TEXT.\n";
}

std::optional<Options> parseArgs(int argc, char **argv)
{
    Options o;
    for (int i = 1; i < argc; ++i) {
        const std::string a = argv[i];
        auto next = [&]() -> std::optional<std::string> {
            if (i + 1 >= argc)
                return std::nullopt;
            return std::string(argv[++i]);
        };
        std::optional<std::string> v;
        if (a == "--log") {
            o.log = true;
            continue;
        }
        if (a == "--help" || a == "-h")
            return std::nullopt;
        if (!(v = next())) {
            std::cerr << "missing value for " << a << "\n";
            return std::nullopt;
        }
        try {
            if (a == "--root")
                o.root = fs::path(*v);
            else if (a == "--host")
                o.host = *v;
            else if (a == "--port")
                o.port = std::stoi(*v);
            else if (a == "--file-name")
                o.fileName = *v;
            else if (a == "--delay-ms")
                o.delayMs = std::stoi(*v);
            else if (a == "--fail-after")
                o.failAfter = std::stol(*v);
            else if (a == "--fail-count")
                o.failCount = std::stol(*v);
            else if (a == "--stall-ms")
                o.stallMs = std::stoi(*v);
            else if (a == "--reset-path")
                o.resetPaths.push_back(*v);
            else if (a == "--fail-mode") {
                if (*v == "stop")
                    o.failMode = FailMode::Stop;
                else if (*v == "reset")
                    o.failMode = FailMode::Reset;
                else if (*v == "status")
                    o.failMode = FailMode::Status;
                else if (*v == "stall")
                    o.failMode = FailMode::Stall;
                else {
                    std::cerr << "unknown fail mode " << *v << "\n";
                    return std::nullopt;
                }
            } else {
                std::cerr << "unknown option " << a << "\n";
                return std::nullopt;
            }
        } catch (const std::exception &) {
            std::cerr << "bad value for " << a << ": " << *v << "\n";
            return std::nullopt;
        }
    }
    if (o.root.empty()) {
        std::cerr << "--root is required\n";
        return std::nullopt;
    }
    return o;
}

std::string lowerExtension(const fs::path &p)
{
    std::string ext = p.extension().string();
    for (auto &c : ext)
        c = static_cast<char>(std::tolower(static_cast<unsigned char>(c)));
    return ext;
}

const char *contentType(const fs::path &p)
{
    static const std::pair<const char *, const char *> table[] = {
        {".html", "text/html; charset=utf-8"},
        {".htm", "text/html; charset=utf-8"},
        {".js", "application/javascript"},
        {".json", "application/json"},
        {".css", "text/css"},
        {".png", "image/png"},
        {".jpg", "image/jpeg"},
        {".jpeg", "image/jpeg"},
        {".gif", "image/gif"},
        {".svg", "image/svg+xml"},
        {".bmp", "image/bmp"},
        {".ico", "image/x-icon"},
        {".xml", "text/xml"},
        {".txt", "text/plain"},
        {".woff", "font/woff"},
        {".woff2", "font/woff2"},
        {".ttf", "font/ttf"},
        {".eot", "application/vnd.ms-fontobject"},
        {".swf", "application/x-shockwave-flash"},
        {".mp4", "video/mp4"},
    };
    const std::string ext = lowerExtension(p);
    for (const auto &[e, type] : table)
        if (ext == e)
            return type;
    return "application/octet-stream";
}

// The file under the root that a decoded request path names, or nothing when the path
// leaves the root. "." and ".." segments are resolved the way a browser would.
std::optional<fs::path> resolvePath(const fs::path &root, const std::string &path)
{
    std::vector<std::string> parts;
    std::string seg;
    std::istringstream in(path);
    while (std::getline(in, seg, '/')) {
        if (seg.empty() || seg == ".")
            continue;
        if (seg == "..") {
            if (parts.empty())
                return std::nullopt;
            parts.pop_back();
            continue;
        }
        if (seg.find('\\') != std::string::npos || seg.find('\0') != std::string::npos)
            return std::nullopt;
        parts.push_back(seg);
    }
    if (parts.empty())
        parts.push_back("start.html");
    fs::path p = root;
    for (const auto &s : parts)
        p /= fs::u8path(s);
    return p;
}

bool readFile(const fs::path &p, std::string &out)
{
    std::error_code ec;
    if (!fs::is_regular_file(p, ec))
        return false;
    std::ifstream f(p, std::ios::binary);
    if (!f)
        return false;
    out.assign(std::istreambuf_iterator<char>(f), std::istreambuf_iterator<char>());
    return !f.bad();
}

// Answers with headers and then closes the connection without the promised body.
void dropConnection(httplib::Response &res)
{
    res.set_content_provider(1024, "text/plain",
                             [](size_t, size_t, httplib::DataSink &) { return false; });
}

// Answers with the body as it is. Bodies set with set_content would be compressed for
// clients that accept compression (costly, and not what the design tool's server does);
// a content provider of known length is sent plain.
void sendPlain(httplib::Response &res, std::string body, const char *type)
{
    auto data = std::make_shared<std::string>(std::move(body));
    res.set_content_provider(data->size(), type,
                             [data](size_t offset, size_t length, httplib::DataSink &sink) {
                                 const size_t n = std::min(length, data->size() - offset);
                                 return sink.write(data->data() + offset, n);
                             });
}

const char kNotFound[] =
    "<!DOCTYPE html><html><head><title>404 Not Found</title></head>"
    "<body><h1>Not Found</h1><p>The requested file was not found on this server.</p></body></html>";

} // namespace

int main(int argc, char **argv)
{
    const auto parsed = parseArgs(argc, argv);
    if (!parsed) {
        usage();
        return 2;
    }
    const Options opt = *parsed;
    std::error_code ec;
    const fs::path root = fs::canonical(opt.root, ec);
    if (ec || !fs::is_directory(root)) {
        std::cerr << "not a folder: " << opt.root << "\n";
        return 2;
    }

    // SIGINT/SIGTERM are taken by a waiting thread so that the server stops cleanly.
    sigset_t signals;
    sigemptyset(&signals);
    sigaddset(&signals, SIGINT);
    sigaddset(&signals, SIGTERM);
    pthread_sigmask(SIG_BLOCK, &signals, nullptr);
    std::signal(SIGPIPE, SIG_IGN);

    httplib::Server svr;
    svr.set_tcp_nodelay(true); // headers and body go out in two writes: no Nagle delay
    svr.set_keep_alive_max_count(100000);
    svr.set_keep_alive_timeout(5);
    // Every kept-alive connection holds a worker; a few clients in a row must not run out.
    svr.new_task_queue = [] { return new httplib::ThreadPool(32); };

    std::atomic<long> served{0};
    std::atomic<bool> stopping{false};
    std::atomic<bool> ended{false}; // the listening loop has returned
    std::mutex logMutex;
    std::mutex stopMutex;
    std::thread stopper; // guarded by stopMutex; joined before the server is destroyed

    auto stopServer = [&]() {
        if (stopping.exchange(true))
            return;
        std::lock_guard<std::mutex> lock(stopMutex);
        stopper = std::thread([&svr, &ended]() {
            // A stop before the listening loop has started would be ignored; wait for it.
            while (!svr.is_running() && !ended)
                std::this_thread::sleep_for(std::chrono::milliseconds(10));
            svr.stop();
        });
    };

    svr.Get(R"(.*)", [&](const httplib::Request &req, httplib::Response &res) {
        const long n = ++served;
        if (opt.log) {
            std::lock_guard<std::mutex> lock(logMutex);
            std::cerr << "GET " << req.path << "\n";
        }
        if (opt.delayMs > 0)
            std::this_thread::sleep_for(std::chrono::milliseconds(opt.delayMs));

        if (opt.failAfter >= 0 && n > opt.failAfter &&
            (opt.failCount < 0 || n <= opt.failAfter + opt.failCount)) {
            switch (opt.failMode) {
            case FailMode::Stop:
                stopServer();
                dropConnection(res);
                return;
            case FailMode::Reset:
                dropConnection(res);
                return;
            case FailMode::Stall: {
                const auto until = std::chrono::steady_clock::now() +
                                   std::chrono::milliseconds(opt.stallMs < 0 ? 0 : opt.stallMs);
                while (!stopping && (opt.stallMs < 0 || std::chrono::steady_clock::now() < until))
                    std::this_thread::sleep_for(std::chrono::milliseconds(20));
                dropConnection(res);
                return;
            }
            case FailMode::Status:
                res.status = 500;
                sendPlain(res, "<html><body><h1>Internal Server Error</h1></body></html>",
                          "text/html; charset=utf-8");
                return;
            }
        }
        for (const auto &p : opt.resetPaths) {
            if (req.path.find(p) != std::string::npos) {
                dropConnection(res);
                return;
            }
        }

        const auto file = resolvePath(root, req.path);
        std::string body;
        if (!file || !readFile(*file, body)) {
            res.status = 404;
            sendPlain(res, kNotFound, "text/html; charset=utf-8");
            return;
        }
        if (!opt.fileName.empty() && file->filename() == "start.html" &&
            file->parent_path() == root)
            body += "\n{ fileName : '" + opt.fileName + "'}\n";
        sendPlain(res, std::move(body), contentType(*file));
    });

    int port = opt.port;
    if (port == 0) {
        port = svr.bind_to_any_port(opt.host);
        if (port < 0) {
            std::cerr << "cannot bind " << opt.host << "\n";
            return 1;
        }
    } else if (!svr.bind_to_port(opt.host, port)) {
        std::cerr << "cannot bind " << opt.host << ":" << port << "\n";
        return 1;
    }
    std::cout << "PORT " << port << std::endl;

    std::thread signalWaiter([&signals, &stopServer]() {
        int sig = 0;
        sigwait(&signals, &sig);
        stopServer();
    });

    svr.listen_after_bind();
    ended = true;
    // The server may have stopped by itself (a stop after some requests): wake the waiter, and
    // let both threads end before the server and what they use go away.
    kill(getpid(), SIGTERM);
    signalWaiter.join();
    std::lock_guard<std::mutex> lock(stopMutex);
    if (stopper.joinable())
        stopper.join();
    return 0;
}
