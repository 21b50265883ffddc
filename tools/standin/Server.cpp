#include "Server.h"

#include "QrPicture.h"
#include "Signature.h"
#include "Utf8.h"
#include "WebPages.h"

#include <arpa/inet.h>
#include <netinet/in.h>
#include <sys/resource.h>
#include <sys/socket.h>
#include <unistd.h>

#include <algorithm>
#include <chrono>
#include <cstdio>
#include <fstream>
#include <sstream>
#include <thread>

namespace fs = std::filesystem;
using Json = nlohmann::ordered_json;

using HttpUtil::startsWith;

namespace
{

// Port of an IPv4 or IPv6 address in host order. It returns -1 for any other family, which never
// equals a request's port, so dropConnection skips such descriptors.
int socketPort(const sockaddr_storage &addr)
{
    if (addr.ss_family == AF_INET)
        return ntohs(reinterpret_cast<const sockaddr_in &>(addr).sin_port);
    if (addr.ss_family == AF_INET6)
        return ntohs(reinterpret_cast<const sockaddr_in6 &>(addr).sin6_port);
    return -1;
}

} // namespace

// A prefix test, so a Content-Type with parameters such as "; charset=utf-8" still counts.
bool Server::Call::isUrlencoded() const
{
    return startsWith(req->get_header_value("Content-Type"), "application/x-www-form-urlencoded");
}

Server::Server(Store &store, bool quiet) : m_store(store), m_quiet(quiet)
{
    // Entries are tried in order and the first one whose pattern and method fit wins. The flags
    // are needsApp, needsUser and signedCall. For example, GET /v1/app/prototype/all/42 matches
    // the loadPrototypes entry with args {"42"}. The {"app", ""} entry takes a path whose second
    // segment is empty.
    m_endpoints = {
        {"POST", {"user", "signin"}, true, false, false, &Server::signIn},
        {"GET", {"user", "info"}, true, true, false, &Server::userInfo},
        {"GET", {"user", "getQRCode"}, true, false, true, &Server::getQrCode},
        {"GET", {"user", "wx"}, true, false, true, &Server::checkWeChat},
        {"GET", {"user", "checkPluginInLarkLogin"}, true, false, true, &Server::checkLark},
        {"GET", {"user", "checkPlugLogin"}, true, false, true, &Server::checkSso},
        {"GET", {"utils", "foo"}, false, false, false, &Server::utilsFoo},
        {"GET", {"team"}, true, true, true, &Server::loadTeams},
        {"GET", {"app", "allAppAndAppSet", "*"}, true, true, true, &Server::loadProjects},
        {"GET", {"app", "prototype", "all", "*"}, true, true, true, &Server::loadPrototypes},
        {"PUT", {"app", ""}, true, true, true, &Server::createProject},
        {"PUT", {"app"}, true, true, true, &Server::createProject},
        {"PUT",
         {"app", "prototype", "new-empty-axure", "*"},
         true,
         true,
         true,
         &Server::createPrototype},
        {"GET",
         {"app", "prototype", "shouldUpdate", "*", "*"},
         true,
         true,
         true,
         &Server::shouldUpdate},
        {"PUT",
         {"app", "prototype", "check-axure", "*", "*"},
         true,
         true,
         true,
         &Server::checkPageHash},
        {"POST",
         {"app", "async", "prototype", "update-axure", "*", "*"},
         true,
         true,
         false,
         &Server::uploadZip},
        {"GET",
         {"app", "async", "prototype", "get-axure", "*"},
         true,
         true,
         true,
         &Server::checkTask},
        {"POST",
         {"app", "prototype", "update-axure", "*", "*"},
         true,
         true,
         false,
         &Server::uploadProject},
        {"GET",
         {"software", "checkUpdateForBrevinPlugin"},
         true,
         true,
         true,
         &Server::checkPluginUpdate},
        {"POST", {"plugin", "addLog"}, false, false, false, &Server::addLog},
    };

    // A regex that matches any target, so every request of these methods reaches handle().
    const std::string any = "[\\s\\S]*";
    m_http.Get(any, [this](const httplib::Request &req, httplib::Response &res) {
        handle(req, res, nullptr);
    });
    m_http.Options(any, [this](const httplib::Request &req, httplib::Response &res) {
        handle(req, res, nullptr);
    });
    // Methods that carry a body get a ContentReader, so handle() can stream the body itself and
    // enforce the upload cap.
    auto withBody = [this](const httplib::Request &req, httplib::Response &res,
                           const httplib::ContentReader &reader) { handle(req, res, &reader); };
    m_http.Post(any, withBody);
    m_http.Put(any, withBody);
    m_http.Patch(any, withBody);
    m_http.Delete(any, withBody);
    // Requests that never reach a handler (a broken request line, for example).
    m_http.set_error_handler([](const httplib::Request &, httplib::Response &res) {
        // Fills in an envelope only when nothing has written a body yet.
        if (res.body.empty())
            res.set_content(HttpUtil::envelope(res.status, "The request was refused (HTTP " +
                                                               std::to_string(res.status) + ").")
                                .dump(),
                            "application/json; charset=utf-8");
    });
    m_http.set_exception_handler(
        [](const httplib::Request &, httplib::Response &res, std::exception_ptr) {
            res.status = 500;
            res.set_content(HttpUtil::envelope(500, "Internal error of the stand-in.").dump(),
                            "application/json; charset=utf-8");
        });
    m_http.set_keep_alive_timeout(30);
    m_http.set_read_timeout(60);
    m_http.set_write_timeout(60);
    // Sixteen worker threads take connections. Routing is serialized by m_mutex, but body reading
    // and fault delays run outside it.
    m_http.new_task_queue = [] { return new httplib::ThreadPool(16); };
}

// Binds to loopback only. For port 0, bind_to_any_port returns the chosen port, or a non-positive
// value on failure.
bool Server::bind(int port)
{
    if (port == 0) {
        m_port = m_http.bind_to_any_port("127.0.0.1");
        return m_port > 0;
    }
    if (!m_http.bind_to_port("127.0.0.1", port))
        return false;
    m_port = port;
    return true;
}

void Server::run()
{
    m_http.listen_after_bind();
}

void Server::handle(const httplib::Request &req, httplib::Response &res,
                    const httplib::ContentReader *reader)
{
    const auto started = std::chrono::steady_clock::now();
    Call call;
    call.req = &req;
    call.method = req.method;
    call.rawPath = HttpUtil::targetPath(req.target);
    if (auto query = HttpUtil::parsePairs(HttpUtil::targetQuery(req.target)))
        call.query = std::move(*query);
    else
        call.queryOk = false;

    // m_store is guarded by m_mutex, so the limit is copied under the lock before the unlocked
    // body read.
    std::uint64_t cap;
    {
        std::lock_guard lock(m_mutex);
        cap = m_store.settings.maxUploadBytes;
    }
    std::uint64_t total = 0;
    // Everything is read even past the limit, so that the client gets to read the refusal.
    auto take = [&](std::string &into, const char *data, std::size_t size) {
        total += size;
        if (total > cap)
            call.tooLarge = true;
        else
            into.append(data, size);
        return true;
    };
    // Each part header opens a new Part and data chunks go to the latest one. Data that arrives
    // before any header stops the read, which marks the body broken. The cap counts all parts
    // together.
    if (reader && req.is_multipart_form_data()) {
        call.multipart = true;
        const bool read = (*reader)(
            [&](const httplib::MultipartFormData &part) {
                call.parts.push_back({part.name, part.filename, part.content_type, {}});
                return true;
            },
            [&](const char *data, std::size_t size) {
                if (call.parts.empty())
                    return false;
                return take(call.parts.back().content, data, size);
            });
        call.bodyBroken = !read;
    } else if (reader) {
        call.bodyBroken = !(*reader)(
            [&](const char *data, std::size_t size) { return take(call.body, data, size); });
    } else {
        call.body = req.body;
        call.tooLarge = call.body.size() > cap;
    }

    // Paths under /standin/ are neither recorded nor subject to fault rules.
    const bool admin = startsWith(call.rawPath, "/standin/");
    std::optional<FaultRule> fault;
    if (!admin) {
        std::lock_guard lock(m_mutex);
        try {
            // A failure to record the request is only logged, and the request is still answered.
            m_store.recordRequest(describe(call));
        } catch (const std::exception &e) {
            std::fprintf(stderr, "standin: cannot record %s %s: %s\n", call.method.c_str(),
                         call.rawPath.c_str(), e.what());
        }
        fault = m_store.faults.take(call.method, call.rawPath);
    }

    Reply reply;
    bool answered = false;
    if (fault) {
        // The delay runs after the lock is released, so other requests keep being served
        // meanwhile. A rule that only delays then falls through to normal routing.
        if (fault->delayMs > 0)
            std::this_thread::sleep_for(std::chrono::milliseconds(fault->delayMs));
        if (fault->drop) {
            dropConnection(req);
            reply.drop = true;
            answered = true;
        } else if (!fault->delayOnly()) {
            reply = faultReply(*fault);
            answered = true;
        }
    }
    if (!answered) {
        try {
            // Routing and every handler run under the store lock. An escaping exception becomes an
            // envelope with code 500 and HTTP status 500.
            std::lock_guard lock(m_mutex);
            reply = route(call);
        } catch (const std::exception &e) {
            std::fprintf(stderr, "standin: internal error on %s %s: %s\n", call.method.c_str(),
                         call.rawPath.c_str(), e.what());
            reply = fail(500, "Internal error of the stand-in.", 500);
        }
    }

    res.status = reply.status;
    for (const auto &[name, value] : reply.headers)
        res.set_header(name.c_str(), value);
    // A dropped reply gets no body; its connection has already been shut down.
    if (!reply.drop)
        res.set_content(reply.body, reply.contentType.c_str());

    if (!m_quiet) {
        const auto ms = std::chrono::duration_cast<std::chrono::milliseconds>(
                            std::chrono::steady_clock::now() - started)
                            .count();
        if (reply.drop)
            std::fprintf(stderr, "standin: %s %s -> dropped (%lld ms)\n", call.method.c_str(),
                         call.rawPath.c_str(), static_cast<long long>(ms));
        else
            std::fprintf(stderr, "standin: %s %s -> %d code %d (%lld ms)\n", call.method.c_str(),
                         call.rawPath.c_str(), reply.status, reply.code,
                         static_cast<long long>(ms));
    }
}

// Closes the connection of a request under the server's feet: the socket is found by its
// two ports and reset, so that the client sees the connection drop instead of an answer.
void Server::dropConnection(const httplib::Request &req)
{
    // Scans descriptors from 3 up to the soft open-file limit, capped at 65536, for the socket
    // whose local and peer ports match the request. Only ports are compared and the first match is
    // taken. The zero linger makes a close abort the connection, and shutdown stops both
    // directions at once.
    rlimit limit{};
    getrlimit(RLIMIT_NOFILE, &limit);
    const int maxFd = limit.rlim_cur == RLIM_INFINITY
                          ? 65536
                          : static_cast<int>(std::min<rlim_t>(limit.rlim_cur, 65536));
    for (int fd = 3; fd < maxFd; ++fd) {
        sockaddr_storage local{}, peer{};
        socklen_t localLen = sizeof local, peerLen = sizeof peer;
        if (getsockname(fd, reinterpret_cast<sockaddr *>(&local), &localLen) != 0)
            continue;
        if (getpeername(fd, reinterpret_cast<sockaddr *>(&peer), &peerLen) != 0)
            continue;
        if (socketPort(local) != req.local_port || socketPort(peer) != req.remote_port)
            continue;
        linger reset{1, 0};
        setsockopt(fd, SOL_SOCKET, SO_LINGER, &reset, sizeof reset);
        shutdown(fd, SHUT_RDWR);
        return;
    }
}

// Precedence is an explicit body first, then malformed text, then a status, then a plain code. A
// rule with status 503 and no code gives envelope code 503 with HTTP 503. A rule with only code 7
// gives code 7 with HTTP 200. An empty rule gives code 1 with HTTP 200.
Server::Reply Server::faultReply(const FaultRule &rule)
{
    Reply reply;
    const std::string message =
        rule.message.empty() ? "Failure injected by the stand-in." : rule.message;
    if (rule.body) {
        reply.status = rule.status ? rule.status : 200;
        reply.body = *rule.body;
        reply.contentType = rule.contentType;
        return reply;
    }
    if (rule.malformed) {
        reply.status = rule.status ? rule.status : 200;
        // A JSON text cut off inside a string, so it cannot be parsed. The reply's logged code
        // stays 0.
        reply.body = R"({"code":0,"message":"","payload":{"taskKey":"x)";
        return reply;
    }
    if (rule.status)
        return fail(rule.code.value_or(rule.status), message, rule.status);
    return fail(rule.code.value_or(1), message);
}

// The request as recorded. Query and form fields are kept as ordered pairs so that order and
// duplicates survive. httplib's address and port pseudo-headers are left out. A part's value is
// stored only for a non-file part of at most 65536 bytes of valid UTF-8; every part records its
// size.
Json Server::describe(const Call &call) const
{
    Json j;
    j["method"] = call.method;
    j["path"] = call.rawPath;
    j["target"] = call.req->target;
    Json query = Json::array();
    for (const auto &[name, value] : call.query)
        query.push_back(Json::array({name, value}));
    j["query"] = query;
    Json headers = Json::object();
    for (const auto &[name, value] : call.req->headers) {
        if (name != "REMOTE_ADDR" && name != "REMOTE_PORT" && name != "LOCAL_ADDR" &&
            name != "LOCAL_PORT")
            headers[name] = value;
    }
    j["headers"] = headers;
    Json form = Json::array();
    if (!call.multipart && call.isUrlencoded()) {
        if (auto pairs = HttpUtil::parsePairs(call.body)) {
            for (const auto &[name, value] : *pairs)
                form.push_back(Json::array({name, value}));
        }
    }
    j["form"] = form;
    Json parts = Json::array();
    for (const auto &part : call.parts) {
        Json p;
        p["name"] = part.name;
        p["filename"] = part.filename;
        p["contentType"] = part.contentType;
        p["size"] = part.content.size();
        if (part.filename.empty() && part.content.size() <= 65536 && Utf8::isValid(part.content))
            p["value"] = part.content;
        parts.push_back(p);
    }
    j["parts"] = parts;
    j["bodySize"] = call.body.size();
    return j;
}

Server::Reply Server::json(const Json &envelope, int status)
{
    Reply reply;
    reply.status = status;
    // The replace handler keeps invalid UTF-8 in strings from throwing during the dump. The
    // envelope's code is kept for the log line.
    reply.body = envelope.dump(-1, ' ', false, Json::error_handler_t::replace);
    reply.code = envelope.value("code", 0);
    return reply;
}

Server::Reply Server::ok(Json payload, const std::string &message)
{
    return json(HttpUtil::envelope(0, message, std::move(payload)));
}

// The HTTP status defaults to 200, so most refusals carry their error only in the envelope code.
// For example, the 413 in route() is sent with HTTP 200.
Server::Reply Server::fail(int code, const std::string &message, int status)
{
    return json(HttpUtil::envelope(code, message), status);
}

Server::Reply Server::html(const std::string &page, int status)
{
    Reply reply;
    reply.status = status;
    reply.body = page;
    reply.contentType = "text/html; charset=utf-8";
    return reply;
}

Server::Reply Server::redirect(const std::string &location)
{
    Reply reply;
    reply.status = 301;
    reply.contentType = "text/plain";
    reply.headers.emplace_back("Location", location);
    return reply;
}

HttpUtil::Pairs Server::formFields(const Call &call) const
{
    HttpUtil::Pairs fields;
    // A file part is represented by its filename instead of its content. A urlencoded body that
    // does not parse yields no fields.
    if (call.multipart) {
        for (const auto &part : call.parts)
            fields.emplace_back(part.name, part.filename.empty() ? part.content : part.filename);
    } else if (auto pairs = HttpUtil::parsePairs(call.body)) {
        fields = std::move(*pairs);
    }
    return fields;
}

std::string Server::checkFieldOrder(const HttpUtil::Pairs &fields,
                                    const std::vector<std::string> &order,
                                    const std::vector<std::string> &required)
{
    // position is one past the index of the last field accepted. With order {a, b, c}, the fields
    // a then c leave position at 3, so a following b (index 1) is refused. A repeated a (index 0
    // below 1) is refused the same way.
    std::size_t position = 0;
    for (const auto &field : fields) {
        const auto it = std::find(order.begin(), order.end(), field.first);
        if (it == order.end())
            return "unexpected field \"" + field.first + "\"";
        const std::size_t index = static_cast<std::size_t>(it - order.begin());
        if (index < position)
            return "the field \"" + field.first + "\" is out of order or repeated";
        position = index + 1;
    }
    for (const auto &name : required) {
        if (!HttpUtil::find(fields, name))
            return "the field \"" + name + "\" is missing";
    }
    return {};
}

Server::Reply Server::route(Call &call)
{
    // The size check comes first because an oversized body was truncated while reading and cannot
    // be trusted.
    if (call.tooLarge)
        return fail(413, "The request is larger than the " +
                             std::to_string(m_store.settings.maxUploadBytes) +
                             " bytes this service accepts.");
    if (call.bodyBroken)
        return fail(400, "The request body could not be read.", 400);
    if (!call.queryOk)
        return fail(400, "The query of the request is not well-formed.", 400);

    const std::string &path = call.rawPath;
    // The prefix is cut off and routeApi adds back a leading slash, so /v1/user/info and
    // /apiforapp/v1/user/info both become /user/info. safeSegments is applied to API paths inside
    // routeApi.
    if (startsWith(path, "/v1/"))
        return routeApi(call, path.substr(4));
    if (startsWith(path, "/apiforapp/v1/"))
        return routeApi(call, path.substr(14));
    const auto segments = HttpUtil::safeSegments(path);
    if (!segments)
        return fail(400, "The path of the request is not acceptable.", 400);
    if (startsWith(path, "/standin/"))
        return routeAdmin(call, *segments);
    return routeWeb(call, *segments);
}

Server::Reply Server::routeApi(Call &call, const std::string &rest)
{
    const auto segments = HttpUtil::safeSegments("/" + rest);
    if (!segments)
        return fail(400, "The path of the request is not acceptable.", 400);

    const Endpoint *match = nullptr;
    bool otherMethod = false;
    for (const auto &endpoint : m_endpoints) {
        // The segment count must equal the pattern length. A "*" must match a non-empty segment,
        // and the matched segments are collected in order as args.
        if (endpoint.pattern.size() != segments->size())
            continue;
        bool same = true;
        std::vector<std::string> args;
        for (std::size_t i = 0; i < segments->size() && same; ++i) {
            if (endpoint.pattern[i] == "*") {
                same = !(*segments)[i].empty();
                args.push_back((*segments)[i]);
            } else {
                same = endpoint.pattern[i] == (*segments)[i];
            }
        }
        if (!same)
            continue;
        // A HEAD request is served by a GET endpoint. A path that fits only under another method
        // leads to 405 instead of 404.
        if (call.method != endpoint.method &&
            !(call.method == "HEAD" && std::string(endpoint.method) == "GET")) {
            otherMethod = true;
            continue;
        }
        match = &endpoint;
        call.args = std::move(args);
        break;
    }
    if (!match) {
        if (otherMethod)
            return fail(405, "The method " + call.method + " is not allowed here.", 405);
        return fail(404, "There is no such service endpoint: " + call.rawPath, 404);
    }

    if (match->needsApp) {
        // The service knows the client as the Windows plug-in, whatever platform it runs on;
        // the version in between is the build's own ("brevin-for-axure|1.3.0|windows").
        static const std::string prefix = "brevin-for-axure|";
        static const std::string suffix = "|windows";
        const std::string app = call.header("X-VARNETTO-APP");
        // The header must be the prefix, then at least one character made only of digits and dots,
        // then the suffix. For "brevin-for-axure|1.3.0|windows" (30 characters), the first
        // non-digit from index 17 is the '|' at 22, which equals 30 - 8.
        const bool known =
            app.size() > prefix.size() + suffix.size() &&
            app.compare(0, prefix.size(), prefix) == 0 &&
            app.compare(app.size() - suffix.size(), suffix.size(), suffix) == 0 &&
            app.find_first_not_of("0123456789.", prefix.size()) == app.size() - suffix.size();
        if (!known)
            return fail(403, "Unknown client: the header X-VARNETTO-APP must read "
                             "brevin-for-axure|<version>|windows.");
    }
    if (match->signedCall) {
        // GET and DELETE sign their query, POST its form fields; a PUT signs only the query.
        const HttpUtil::Pairs signedPairs = call.method == "POST" ? formFields(call) : call.query;
        const auto verdict = Signature::verify(signedPairs, m_store.settings.secret);
        if (!verdict.ok)
            return fail(403, verdict.reason);
    }
    if (match->needsUser) {
        const std::string auth = call.header("Authorization");
        // The token is the text after the 7-character "Bearer ". The returned account points into
        // the store, so handlers use it while m_mutex is still held.
        if (!startsWith(auth, "Bearer "))
            return fail(401, "Please sign in: the request carries no access token.");
        call.user = m_store.accountByToken(auth.substr(7));
        if (!call.user)
            return fail(401, "Your sign-in has expired. Please sign in again.");
    }
    // The handler runs only after the app header, signature and token checks for the matched
    // entry, with call.args filled.
    return (this->*(match->handler))(call);
}
