#pragma once

#include "HttpUtil.h"
#include "Store.h"

#include <httplib.h>

#include <functional>
#include <mutex>
#include <string>
#include <vector>

// The HTTP side of the stand-in: reads every request whole, applies the test switches,
// checks the client's headers, signature and token, and answers with the service's
// envelopes; also serves the web application's pages, the sign-in pages, the QR picture,
// the installer and the published prototypes.
class Server
{
public:
    using Json = nlohmann::ordered_json;

    struct Part {
        std::string name;
        std::string filename;
        std::string contentType;
        std::string content;
    };

    // One request as received.
    struct Call {
        const httplib::Request *req = nullptr;
        std::string method;
        std::string rawPath;
        HttpUtil::Pairs query;
        bool queryOk = true;
        std::string body;
        bool multipart = false;
        bool bodyBroken = false; // a multipart body that did not parse
        bool tooLarge = false;
        std::vector<Part> parts;
        std::vector<std::string> args; // the "*" segments of the matched endpoint
        const Account *user = nullptr;
        std::string header(const char *name) const { return req->get_header_value(name); }
        bool isUrlencoded() const;
    };

    struct Reply {
        int status = 200;
        std::string body;
        std::string contentType = "application/json; charset=utf-8";
        std::vector<std::pair<std::string, std::string>> headers;
        int code = 0; // the envelope code, for the request log
        bool drop = false;
    };

    Server(Store &store, bool quiet);

    // Binds 127.0.0.1:port (a free port for 0); false when the port cannot be had.
    bool bind(int port);
    int port() const { return m_port; }
    std::string baseUrl() const { return "http://127.0.0.1:" + std::to_string(m_port); }
    void run(); // until stop()
    void stop() { m_http.stop(); }

private:
    using Handler = Reply (Server::*)(Call &);
    struct Endpoint {
        const char *method;
        std::vector<std::string> pattern; // "*" matches one non-empty segment
        bool needsApp;                    // the "X-VARNETTO-APP" header
        bool needsUser;                   // "Authorization: Bearer <token>"
        bool signedCall;                  // "nonceStr" and "sign"
        Handler handler;
    };

    void handle(const httplib::Request &req, httplib::Response &res,
                const httplib::ContentReader *reader);
    Reply route(Call &call);
    Reply routeApi(Call &call, const std::string &rest);
    Reply routeAdmin(Call &call, const std::vector<std::string> &segments);
    Reply routeWeb(Call &call, const std::vector<std::string> &segments);
    Reply servePrototype(Call &call, const std::vector<std::string> &segments);
    Reply faultReply(const FaultRule &rule);
    Json describe(const Call &call) const;
    void dropConnection(const httplib::Request &req);

    static Reply json(const Json &envelope, int status = 200);
    static Reply ok(Json payload = nullptr, const std::string &message = {});
    static Reply fail(int code, const std::string &message, int status = 200);
    static Reply html(const std::string &page, int status = 200);
    static Reply redirect(const std::string &location);

    // Form fields of a call: the urlencoded body, or the multipart text fields.
    HttpUtil::Pairs formFields(const Call &call) const;
    // Empty when `fields` holds only names of `order`, each once, in that order, and every
    // name of `required`; else the reason.
    static std::string checkFieldOrder(const HttpUtil::Pairs &fields,
                                       const std::vector<std::string> &order,
                                       const std::vector<std::string> &required);

    // Service endpoints.
    Reply signIn(Call &call);
    Reply userInfo(Call &call);
    Reply getQrCode(Call &call);
    Reply checkWeChat(Call &call);
    Reply checkLark(Call &call);
    Reply checkSso(Call &call);
    Reply utilsFoo(Call &call);
    Reply loadTeams(Call &call);
    Reply loadProjects(Call &call);
    Reply loadPrototypes(Call &call);
    Reply createProject(Call &call);
    Reply createPrototype(Call &call);
    Reply shouldUpdate(Call &call);
    Reply checkPageHash(Call &call);
    Reply uploadZip(Call &call);
    Reply checkTask(Call &call);
    Reply uploadProject(Call &call);
    Reply checkPluginUpdate(Call &call);
    Reply addLog(Call &call);

    // Shared checks; each gives a reply when the call must be refused.
    std::optional<Reply> projectForUser(const Call &call, const std::string &projectId,
                                        const Project *&out);
    std::optional<Reply> prototypeForUser(const Call &call, const std::string &projectId,
                                          const std::string &prototypeId, Prototype *&out);
    Reply linkedSignIn(const std::string &code);

    Store &m_store;
    std::mutex m_mutex; // guards m_store
    httplib::Server m_http;
    int m_port = 0;
    bool m_quiet;
    std::vector<Endpoint> m_endpoints;
};
