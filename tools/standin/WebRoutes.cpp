// The stand-in's web side: the web application's pages, the published prototypes, the QR
// picture and its scan page, the browser sign-in pages, the installer download, and the
// administration endpoints that tests use ("/standin/...").
#include "Server.h"

#include "QrPicture.h"
#include "WebPages.h"

#include <fstream>
#include <sstream>

namespace fs = std::filesystem;
using Json = nlohmann::ordered_json;
using HttpUtil::startsWith;

namespace
{

// Reads the whole file in binary mode. It returns false when the file cannot be opened, leaving
// out unchanged, or when the stream failed while reading.
bool readFile(const fs::path &path, std::string &out)
{
    std::ifstream in(path, std::ios::binary);
    if (!in)
        return false;
    std::ostringstream buffer;
    buffer << in.rdbuf();
    out = buffer.str();
    return !in.bad();
}

// A missing name and an empty value both give an empty string, so callers cannot tell them apart.
std::string pairValue(const HttpUtil::Pairs &pairs, const std::string &name)
{
    const std::string *v = HttpUtil::find(pairs, name);
    return v ? *v : std::string();
}

// The body of an administration call as a JSON object: JSON as sent, or form fields and
// query parameters as texts.
Json adminBody(const Server::Call &call)
{
    // The first character that is not whitespace picks the format. A '{' or '[' means JSON, and a
    // parse error throws a nlohmann exception that routeAdmin turns into a 400. Otherwise query
    // parameters are taken first and form fields second, so a body field overwrites a query
    // parameter of the same name. All these values stay texts, e.g. "polls=3" gives "3".
    const auto first = call.body.find_first_not_of(" \t\r\n");
    if (first != std::string::npos && (call.body[first] == '{' || call.body[first] == '['))
        return Json::parse(call.body);
    Json j = Json::object();
    for (const auto &[name, value] : call.query)
        j[name] = value;
    // A body that parsePairs cannot read is skipped silently, leaving only the query parameters.
    if (auto pairs = HttpUtil::parsePairs(call.body)) {
        for (const auto &[name, value] : *pairs)
            j[name] = value;
    }
    return j;
}

// Maps a first path segment to a page title. A GET on one of these gives a 200 placeholder page.
// The "app" entry is only reached when the path is not a prototype path.
const char *const kInfoPages[][2] = {
    {"support", "Support"},
    {"brevin", "Brevin"},
    {"signup", "Create an account"},
    {"forgotpassword", "Reset your password"},
    {"help", "Help"},
    {"p", "Help"},
    {"lark", "Signed in"},
    {"app", "Brevin"},
};

} // namespace

// Expects at least one segment, since segments[0] is read unchecked. HEAD is handled like GET.
Server::Reply Server::routeWeb(Call &call, const std::vector<std::string> &segments)
{
    const std::string &first = segments[0];
    const bool get = call.method == "GET" || call.method == "HEAD";

    // The path is app/<project>/prototype/<id>/..., which needs at least four segments. Any method
    // other than GET or HEAD gets a 405.
    if (first == "app" && segments.size() >= 4 && segments[2] == "prototype")
        return get ? servePrototype(call, segments) : fail(405, "Only GET is allowed here.", 405);

    if (first == "qrcode" && segments.size() == 2 && get) {
        const std::string &file = segments[1];
        // The ticket is the file name without its last four characters, e.g. "ab12.png" gives
        // "ab12". The picture encodes this server's scan URL, so scanning it opens the QR sign-in
        // flow below.
        const std::string ticket =
            file.size() > 4 ? file.substr(0, file.size() - 4) : std::string();
        // A bare ".png" (size 4), another suffix, or an unknown ticket all give 404.
        if (file.size() <= 4 || file.compare(file.size() - 4, 4, ".png") != 0 ||
            !m_store.tickets.count(ticket))
            return fail(404, "There is no such QR code.", 404);
        Reply reply;
        reply.body = QrPicture::png(baseUrl() + "/qr/scan?ticket=" + ticket);
        reply.contentType = "image/png";
        return reply;
    }

    if (first == "download" && segments.size() == 2 && get) {
        // Only the configured installer name is served; any other name gives 404.
        if (segments[1] != m_store.settings.installerName)
            return fail(404, "There is no such download.", 404);
        Reply reply;
        reply.contentType = "application/octet-stream";
        // A configured installer file is served as read, and a file that cannot be read gives 500.
        if (!m_store.settings.installerFile.empty()) {
            if (!readFile(m_store.settings.installerFile, reply.body))
                return fail(500, "The installer file cannot be read.", 500);
        } else {
            // Shaped as a Windows program (the program checks that before it starts one): the
            // DOS header's "MZ", the offset of the "PE" signature, the signature, then a text.
            reply.body = std::string(64, '\0');
            reply.body[0] = 'M';
            reply.body[1] = 'Z';
            // Byte 60 holds the offset of the PE signature. The value 64 points just past this
            // 64-byte header, where "PE\0\0" is appended next.
            reply.body[60] = 64;
            reply.body += std::string("PE\0\0", 4);
            reply.body +=
                "Brevin for Axure " + m_store.settings.updateVersion + " installer (stand-in)\n";
        }
        // segments[1] equals installerName at this point, so the download is saved under the
        // configured name.
        reply.headers.emplace_back("Content-Disposition",
                                   "attachment; filename=\"" + segments[1] + "\"");
        return reply;
    }

    // The sign-in pages: a phone's view of the QR code, the browser sign-in (Lark) page and
    // a private deployment's sign-in page. Each links its ticket or code to the account.
    enum class Flow { None, Qr, Lark, Sso } flow = Flow::None;
    std::string code;
    // /qr/scan?ticket=<ticket> is the address encoded in the QR picture above.
    if (first == "qr" && segments.size() == 2 && segments[1] == "scan") {
        flow = Flow::Qr;
        code = pairValue(call.query, "ticket");
    } else if (first == "connect" && segments.size() >= 4 && segments[1] == "qrconnect" &&
               segments[2] == "page" && segments[3] == "sso") {
        // The code is the state after its 11-character "pluginCode_" prefix, e.g.
        // "pluginCode_ab-1" gives "ab-1". A state without the prefix leaves the code empty.
        flow = Flow::Lark;
        const std::string state = pairValue(call.query, "state");
        if (startsWith(state, "pluginCode_"))
            code = state.substr(11);
    } else if (first == "signin" && segments.size() == 1) {
        // /signin?plugCode=<code>.
        flow = Flow::Sso;
        code = pairValue(call.query, "plugCode");
    }
    if (flow != Flow::None) {
        // A QR ticket must already exist in the store. The other two flows only need a well-formed
        // code, which this page then links.
        const bool known = flow == Flow::Qr ? m_store.tickets.count(code) > 0 : isPlainId(code);
        if (!known)
            return html(WebPages::page("Sign-in", "<p>This sign-in link is not valid.</p>"), 400);
        const std::string title = flow == Flow::Qr ? "Confirm the sign-in" : "Sign in to Brevin";
        const std::string note = flow == Flow::Qr
                                     ? "Sign in to confirm the QR code shown by the plug-in."
                                     : "Sign in to connect the plug-in to your account.";
        // The form posts back to the same target, so the ticket or code in the query is still
        // there on the POST.
        if (get)
            return html(WebPages::signInForm(title, note, call.req->target, {}));
        if (call.method != "POST")
            return fail(405, "The method " + call.method + " is not allowed here.", 405);
        // A body that cannot be parsed counts as no fields, so the sign-in fails with the form's
        // error message.
        const auto fields = HttpUtil::parsePairs(call.body).value_or(HttpUtil::Pairs());
        const Account *account = m_store.accountByLogin(pairValue(fields, "email"));
        // A wrong login or password shows the form again with a 200 status and the error, not an
        // HTTP error.
        if (!account || account->password != pairValue(fields, "password"))
            return html(WebPages::signInForm(title, note, call.req->target,
                                             "The account or the password is wrong."));
        // Each successful sign-in issues a fresh token. It overwrites any earlier link for the
        // same ticket or code.
        const SignInLink link{account->email, m_store.issueToken(account->email)};
        if (flow == Flow::Qr)
            m_store.tickets[code] = link;
        else
            m_store.pluginCodes[code] = link;
        return html(WebPages::signedIn(account->email));
    }

    // The root path arrives as a single empty segment.
    if (get && segments.size() == 1 && first.empty())
        return html(WebPages::page("Brevin", "<p>The Brevin stand-in service is running.</p>"));
    if (get) {
        for (const auto &info : kInfoPages) {
            if (first == info[0])
                return html(WebPages::page(info[1], "<p>This page of the Brevin web application is "
                                                    "not part of the stand-in.</p>"));
        }
    }
    // Anything not matched above, including a non-GET request to an info page, gives 404.
    return fail(404, "Not found: " + call.rawPath, 404);
}

// segments[1] is the project and segments[3] the prototype. The prototype must belong to that
// project, so a valid id under another project gives 404.
Server::Reply Server::servePrototype(Call &call, const std::vector<std::string> &segments)
{
    const std::string &projectId = segments[1];
    const std::string &prototypeId = segments[3];
    const auto proto = m_store.prototypes.find(prototypeId);
    if (proto == m_store.prototypes.end() || proto->second.projectId != projectId)
        return html(WebPages::page("Not found", "<p>There is no such prototype.</p>"), 404);
    // A bare prototype path is redirected to a path ending in '/', so relative links in the
    // published pages resolve inside the prototype.
    if (segments.size() == 4)
        return redirect(call.rawPath + "/");

    const fs::path site = m_store.siteDir(prototypeId);
    // Here there are more than four segments, so rest is not empty and back() is valid. For
    // example ".../p1/" gives [""], a folder request with rest empty, while ".../p1/a/b.html"
    // gives ["a", "b.html"].
    std::vector<std::string> rest(segments.begin() + 4, segments.end());
    const bool folderAsked = rest.back().empty();
    if (folderAsked)
        rest.pop_back();
    // An empty segment in the middle, as from a double slash, is refused.
    for (const auto &segment : rest) {
        if (segment.empty())
            return html(WebPages::page("Not found", "<p>No such file.</p>"), 404);
    }
    // An empty result from resolveInSite means there is no file to serve.
    fs::path path = Packages::resolveInSite(site, rest);
    std::error_code ec;
    if (path.empty())
        return html(WebPages::page("Not found", "<p>No such file.</p>"), 404);
    // Before anything is published, the prototype's root gives a 200 placeholder named after the
    // prototype. Any deeper path gives 404.
    if (!fs::exists(site, ec)) {
        // The program links to a prototype before anything was published into it.
        if (rest.empty() && folderAsked)
            return html(WebPages::page(proto->second.name,
                                       "<p>Nothing has been published to this prototype yet.</p>"));
        return html(WebPages::page("Not found", "<p>Nothing has been published here yet.</p>"),
                    404);
    }
    // A folder asked for without a trailing slash is redirected. With the slash, start.html wins
    // over index.html, and symbolic links are skipped.
    if (fs::is_directory(path, ec)) {
        if (!folderAsked)
            return redirect(call.rawPath + "/");
        fs::path index;
        for (const char *name : {"start.html", "index.html"}) {
            if (fs::is_regular_file(path / name, ec) && !fs::is_symlink(path / name, ec)) {
                index = path / name;
                break;
            }
        }
        if (index.empty())
            return html(WebPages::page("Not found", "<p>No such file.</p>"), 404);
        path = index;
    } else if (folderAsked) {
        return html(WebPages::page("Not found", "<p>No such file.</p>"), 404);
    }
    // This also catches paths that do not exist or are not regular files.
    if (!fs::is_regular_file(path, ec))
        return html(WebPages::page("Not found", "<p>No such file.</p>"), 404);
    Reply reply;
    if (!readFile(path, reply.body))
        return fail(500, "The file cannot be read.", 500);
    // The MIME type follows the served file's name, so a folder request gets the type of its index
    // page.
    reply.contentType = HttpUtil::mimeType(path.filename().string());
    return reply;
}

// what joins the segments after "standin" with '/', e.g. /standin/faults/clear gives
// "faults/clear". The body is parsed before dispatch, so malformed JSON gives 400 even on GET
// endpoints.
Server::Reply Server::routeAdmin(Call &call, const std::vector<std::string> &segments)
{
    std::string what;
    for (std::size_t i = 1; i < segments.size(); ++i)
        what += (i > 1 ? "/" : "") + segments[i];
    const std::string &m = call.method;
    Json body;
    try {
        body = adminBody(call);
    } catch (const nlohmann::json::exception &) {
        return fail(400, "The body is not JSON.", 400);
    }
    // With no email, or an empty one, the first account in the map's order is used, or nullptr
    // when there are none. A non-string email throws, and the outer catch answers 400.
    auto account = [&](const Json &b) -> const Account * {
        const std::string email =
            b.contains("email") ? b["email"].get<std::string>() : std::string();
        if (email.empty())
            return m_store.accounts.empty() ? nullptr : &m_store.accounts.begin()->second;
        return m_store.accountByLogin(email);
    };

    // A JSON type error in any handler below becomes a 400.
    try {
        if (what == "health" && m == "GET") {
            Json payload;
            payload["url"] = baseUrl();
            payload["port"] = m_port;
            return ok(payload);
        }
        if (what == "faults" && m == "GET")
            return ok(m_store.faults.toJson());
        // Clearing works either with DELETE or with POST to faults/clear.
        if ((what == "faults" && m == "DELETE") || (what == "faults/clear" && m == "POST")) {
            m_store.faults.clear();
            return ok();
        }
        if (what == "faults" && m == "POST") {
            // A single object is wrapped as a one-rule array. All rules are validated before any
            // is added, so a refused rule leaves the active faults unchanged.
            const Json rules = body.is_array() ? body : Json::array({body});
            std::vector<FaultRule> parsed;
            for (const auto &r : rules) {
                std::string error;
                auto rule = FaultRule::fromJson(r, error);
                if (!rule)
                    return fail(400, "Fault rule refused: " + error, 400);
                parsed.push_back(*rule);
            }
            for (auto &rule : parsed)
                m_store.faults.add(std::move(rule));
            return ok(m_store.faults.toJson());
        }
        if (what == "settings" && m == "POST") {
            try {
                // A std::runtime_error from applySettings becomes a 400 carrying its message.
                m_store.applySettings(body, true);
            } catch (const std::runtime_error &e) {
                return fail(400, e.what(), 400);
            }
            return ok();
        }
        if (what == "qr/confirm" && m == "POST") {
            // A missing ticket gives "", which matches no ticket. A non-string ticket throws and
            // gives 400.
            const std::string ticket = body.value("ticket", "");
            if (!m_store.tickets.count(ticket))
                return fail(404, "There is no such QR ticket.", 404);
            const Account *a = account(body);
            if (!a)
                return fail(404, "There is no such account.", 404);
            // Links the ticket just as the phone sign-in does, but without a password.
            m_store.tickets[ticket] = SignInLink{a->email, m_store.issueToken(a->email)};
            return ok();
        }
        if (what == "code/link" && m == "POST") {
            const std::string code = body.value("code", "");
            if (!isPlainId(code))
                return fail(400, "The code must be 1 to 64 letters, digits, \"-\" or \"_\".", 400);
            const Account *a = account(body);
            if (!a)
                return fail(404, "There is no such account.", 404);
            m_store.pluginCodes[code] = SignInLink{a->email, m_store.issueToken(a->email)};
            return ok();
        }
        if (what == "token" && m == "POST") {
            const Account *a = account(body);
            if (!a)
                return fail(404, "There is no such account.", 404);
            Json payload;
            // Each call issues a new token for the account.
            payload["token"] = m_store.issueToken(a->email);
            return ok(payload);
        }
        if (what == "feedback" && m == "GET")
            return ok(Json(m_store.feedback));
        if (what == "requests" && m == "GET")
            return ok(Json(std::vector<Json>(m_store.requests.begin(), m_store.requests.end())));
        if (what == "requests" && m == "DELETE") {
            m_store.requests.clear();
            return ok();
        }
        if (what == "state" && m == "GET")
            return ok(m_store.stateJson());
    } catch (const nlohmann::json::exception &) {
        return fail(400, "A value of the request has the wrong type.", 400);
    }
    // An unknown path, or a known one with the wrong method, gives 404.
    return fail(404, "There is no such administration endpoint: " + call.rawPath, 404);
}
