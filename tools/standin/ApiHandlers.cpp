// The service endpoints of the stand-in (account, teams and projects, publishing, update
// check, feedback). Every handler runs with the store locked.
#include "Server.h"

#include "Md5.h"
#include "Signature.h"

#include <algorithm>
#include <chrono>
#include <fstream>

namespace fs = std::filesystem;
using Json = nlohmann::ordered_json;
using HttpUtil::find;
using HttpUtil::startsWith;

namespace
{

// Strips spaces, tabs, carriage returns and line feeds from both ends; an empty or all-blank text
// gives an empty string, so "  ab \n" becomes "ab" and " \t" becomes "".
std::string trimmed(const std::string &s)
{
    const auto first = s.find_first_not_of(" \t\r\n");
    if (first == std::string::npos)
        return {};
    const auto last = s.find_last_not_of(" \t\r\n");
    return s.substr(first, last - first + 1);
}

// A missing field and an empty field both come back as an empty string; handlers that must tell
// them apart call find directly, as uploadZip does for its optional fields.
std::string value(const HttpUtil::Pairs &pairs, const std::string &name)
{
    const std::string *v = find(pairs, name);
    return v ? *v : std::string();
}

// Compares dotted version numbers ("1.3.0" < "1.10"); missing parts count as 0.
int compareVersions(const std::string &a, const std::string &b)
{
    // Splits at each dot and reads at most nine characters of each part, skipping non-digits, so n
    // stays below 10^9. Because the loop runs while start <= size, an empty text or a trailing dot
    // adds a final 0 part: "" gives {0} and "2." gives {2,0}.
    auto parts = [](const std::string &v) {
        std::vector<long> out;
        std::size_t start = 0;
        while (start <= v.size()) {
            auto dot = v.find('.', start);
            if (dot == std::string::npos)
                dot = v.size();
            long n = 0;
            for (std::size_t i = start; i < dot && i < start + 9; ++i)
                n = std::isdigit(static_cast<unsigned char>(v[i])) ? n * 10 + (v[i] - '0') : n;
            out.push_back(n);
            start = dot + 1;
        }
        return out;
    };
    auto pa = parts(a), pb = parts(b);
    // Pads the shorter list with zeros so that "1.3" equals "1.3.0", then compares the lists
    // element by element: "1.3.0" against "1.10" compares {1,3,0} with {1,10,0} and gives -1.
    pa.resize(std::max(pa.size(), pb.size()));
    pb.resize(pa.size());
    return pa < pb ? -1 : (pa == pb ? 0 : 1);
}

// The signed-in answer shared by password, WeChat, Lark and SSO sign-in and by userInfo: the token
// as given plus the account's user JSON from the store.
Json signedInPayload(const Store &store, const Account &account, const std::string &token)
{
    Json payload;
    payload["token"] = token;
    payload["user"] = store.userJson(account);
    return payload;
}

} // namespace

// Account -------------------------------------------------------------------------------

Server::Reply Server::signIn(Call &call)
{
    // The form must hold exactly "email" then "password"; any problem text from checkFieldOrder
    // refuses the call before the store is consulted. An unknown login and a wrong password get
    // the same 1001 answer, and a new token is issued only on a match.
    if (!call.isUrlencoded())
        return fail(400, "Sign-in expects a form (application/x-www-form-urlencoded).");
    const HttpUtil::Pairs fields = formFields(call);
    const std::string problem =
        checkFieldOrder(fields, {"email", "password"}, {"email", "password"});
    if (!problem.empty())
        return fail(400, "Sign-in refused: " + problem + ".");
    const Account *account = m_store.accountByLogin(value(fields, "email"));
    if (!account || account->password != value(fields, "password"))
        return fail(1001, "The account or the password is wrong.");
    return ok(signedInPayload(m_store, *account, m_store.issueToken(account->email)));
}

Server::Reply Server::userInfo(Call &call)
{
    // Drops the first seven characters, the length of "Bearer ", and echoes the rest as the token
    // next to the user already attached to the call.
    const std::string token = call.header("Authorization").substr(7);
    return ok(signedInPayload(m_store, *call.user, token));
}

Server::Reply Server::getQrCode(Call &call)
{
    // Only the "Bearer" prefix is checked here; no token is looked up. At 10000 tickets the first
    // entry in the container's order is erased before the new one is added, so the count never
    // grows past that. An empty optional marks a ticket not yet scanned.
    if (!startsWith(call.header("Authorization"), "Bearer"))
        return fail(401, "The request carries no Authorization header.");
    const std::string ticket = m_store.randomHex(32);
    if (m_store.tickets.size() >= 10000)
        m_store.tickets.erase(m_store.tickets.begin());
    m_store.tickets[ticket] = std::nullopt;
    Json payload;
    payload["ticket"] = ticket;
    payload["QRCodeURL"] = baseUrl() + "/qrcode/" + ticket + ".png";
    payload["expireSeconds"] = 600;
    return ok(payload);
}

Server::Reply Server::checkWeChat(Call &call)
{
    // An empty ticket is refused like an unknown one. A ticket still holding no sign-in answers
    // wxCode 0 as a success, so the caller can keep asking; once it holds an email and token, the
    // full signed-in payload is sent with wxCode 1.
    const std::string ticket = value(call.query, "ticket");
    const auto it = m_store.tickets.find(ticket);
    if (ticket.empty() || it == m_store.tickets.end())
        return fail(404, "The QR code is unknown or has expired; please show a new one.");
    if (!it->second) {
        Json payload;
        payload["wxCode"] = 0;
        return ok(payload, "Waiting for the code to be scanned.");
    }
    const Account &account = m_store.accounts.at(it->second->email);
    Json payload = signedInPayload(m_store, account, it->second->token);
    payload["wxCode"] = 1;
    return ok(payload);
}

// Lark and SSO differ only in the query name of the code ("pluginCode" against "plugCode"). A
// missing code is a 400, while an unknown code answers code 1, meaning the browser sign-in is not
// done yet.
Server::Reply Server::linkedSignIn(const std::string &code)
{
    if (code.empty())
        return fail(400, "The sign-in code is missing.");
    const auto it = m_store.pluginCodes.find(code);
    if (it == m_store.pluginCodes.end())
        return fail(1, "The sign-in in the browser has not been completed.");
    return ok(signedInPayload(m_store, m_store.accounts.at(it->second.email), it->second.token));
}

Server::Reply Server::checkLark(Call &call)
{
    return linkedSignIn(value(call.query, "pluginCode"));
}

Server::Reply Server::checkSso(Call &call)
{
    return linkedSignIn(value(call.query, "plugCode"));
}

// Answers the fixed payload "bar" whatever the call carries.
Server::Reply Server::utilsFoo(Call &)
{
    return ok("bar");
}

// Teams, projects, prototypes -----------------------------------------------------------

Server::Reply Server::loadTeams(Call &call)
{
    // Lists only the teams the caller belongs to, in the iteration order of the store's team
    // container.
    Json list = Json::array();
    for (const auto &[id, team] : m_store.teams) {
        if (m_store.isMember(*call.user, id))
            list.push_back(m_store.teamJson(team));
    }
    return ok(list);
}

Server::Reply Server::loadProjects(Call &call)
{
    // args[0] is the team id from the path. An unknown team gives 404 before membership is
    // checked, so a non-member learns that the team exists.
    const std::string &teamId = call.args[0];
    const auto it = m_store.teams.find(teamId);
    if (it == m_store.teams.end())
        return fail(404, "There is no such team.");
    if (!m_store.isMember(*call.user, teamId))
        return fail(403, "You are not a member of this team.");
    Json apps = Json::array();
    // With needAppSet=true the team's top-level list is returned as trees, folders included;
    // otherwise every non-folder project of the team is listed flat, including those nested inside
    // folders.
    if (value(call.query, "needAppSet") == "true") {
        for (const auto &id : it->second.topLevel)
            apps.push_back(m_store.projectTreeJson(m_store.projects.at(id)));
    } else {
        for (const auto &[id, project] : m_store.projects) {
            if (project.teamId == teamId && !project.isAppSet)
                apps.push_back(m_store.projectTreeJson(project));
        }
    }
    Json payload;
    payload["apps"] = apps;
    return ok(payload);
}

// Returns a reply only to refuse: 404 for an unknown project, 403 when the caller is not in its
// team. On success it sets out and returns nothing, so callers test the optional and go on with
// out.
std::optional<Server::Reply> Server::projectForUser(const Call &call, const std::string &projectId,
                                                    const Project *&out)
{
    const auto it = m_store.projects.find(projectId);
    if (it == m_store.projects.end())
        return fail(404, "There is no such project.");
    if (!m_store.isMember(*call.user, it->second.teamId))
        return fail(403, "You have no access to this project.");
    out = &it->second;
    return std::nullopt;
}

// Builds on projectForUser, then requires the prototype to exist and to belong to that same
// project. Only type "sub-axure-app" with state 0 passes. The pointer handed back is mutable,
// since the publishing handlers read and write the prototype's hashes.
std::optional<Server::Reply> Server::prototypeForUser(const Call &call,
                                                      const std::string &projectId,
                                                      const std::string &prototypeId,
                                                      Prototype *&out)
{
    const Project *project = nullptr;
    if (auto refused = projectForUser(call, projectId, project))
        return refused;
    const auto it = m_store.prototypes.find(prototypeId);
    if (it == m_store.prototypes.end() || it->second.projectId != projectId)
        return fail(404, "There is no such prototype in this project.");
    // Only live Axure prototypes take packages.
    if (it->second.type != "sub-axure-app" || it->second.state != 0)
        return fail(400, "This prototype does not take Axure uploads.");
    out = &it->second;
    return std::nullopt;
}

// The list follows project->prototypes, which createPrototype fills newest first.
Server::Reply Server::loadPrototypes(Call &call)
{
    const Project *project = nullptr;
    if (auto refused = projectForUser(call, call.args[0], project))
        return *refused;
    Json list = Json::array();
    for (const auto &id : project->prototypes)
        list.push_back(m_store.prototypeJson(m_store.prototypes.at(id)));
    return ok(list);
}

Server::Reply Server::createProject(Call &call)
{
    // All four fields are required, and in exactly this order. The name is trimmed before the
    // empty check, so a name of blanks is refused.
    if (!call.isUrlencoded())
        return fail(400, "Creating a project expects a form (application/x-www-form-urlencoded).");
    const HttpUtil::Pairs fields = formFields(call);
    const std::vector<std::string> order = {"name", "teamID", "appSetID", "visibility"};
    const std::string problem = checkFieldOrder(fields, order, order);
    if (!problem.empty())
        return fail(400, "Creating the project was refused: " + problem + ".");
    const std::string name = trimmed(value(fields, "name"));
    const std::string teamId = value(fields, "teamID");
    const std::string appSetId = value(fields, "appSetID");
    const std::string visibility = value(fields, "visibility");
    if (name.empty())
        return fail(400, "The project needs a name.");
    if (visibility != "private" && visibility != "internal" && visibility != "public")
        return fail(400, "The visibility must be private, internal or public.");
    // The team must exist and the caller must belong to it. A non-empty appSetID must name a
    // folder (isAppSet) of the same team; an empty one places the project at the team's top level.
    const auto team = m_store.teams.find(teamId);
    if (team == m_store.teams.end())
        return fail(404, "There is no such team.");
    if (!m_store.isMember(*call.user, teamId))
        return fail(403, "You are not a member of this team.");
    if (!appSetId.empty()) {
        const auto folder = m_store.projects.find(appSetId);
        if (folder == m_store.projects.end() || !folder->second.isAppSet ||
            folder->second.teamId != teamId)
            return fail(404, "There is no such folder in this team.");
    }
    // The new project is stored first and then put at the front of its list, so listings show it
    // before older ones. The returned tree is built from the local copy, which matches the stored
    // one because nothing changed in between.
    Project project;
    project.id = m_store.newId();
    project.name = name;
    project.teamId = teamId;
    project.parentId = appSetId;
    m_store.projects[project.id] = project;
    // The store's entry for the folder is used here because its existence was checked above, so
    // operator[] adds nothing new.
    auto &list = appSetId.empty() ? team->second.topLevel : m_store.projects[appSetId].children;
    list.insert(list.begin(), project.id);
    return ok(m_store.projectTreeJson(project));
}

Server::Reply Server::createPrototype(Call &call)
{
    // The content type is checked before access, so a request that is not a form is refused before
    // any 404 or 403. Folders are refused because they hold projects, not prototypes.
    if (!call.isUrlencoded())
        return fail(400,
                    "Creating a prototype expects a form (application/x-www-form-urlencoded).");
    const Project *project = nullptr;
    if (auto refused = projectForUser(call, call.args[0], project))
        return *refused;
    if (project->isAppSet)
        return fail(400, "A folder cannot hold prototypes.");
    const HttpUtil::Pairs fields = formFields(call);
    const std::string problem = checkFieldOrder(fields, {"name"}, {"name"});
    if (!problem.empty())
        return fail(400, "Creating the prototype was refused: " + problem + ".");
    const std::string name = trimmed(value(fields, "name"));
    if (name.empty())
        return fail(400, "The prototype needs a name.");
    Prototype proto;
    proto.id = m_store.newId();
    proto.name = name;
    proto.projectId = project->id;
    m_store.prototypes[proto.id] = proto;
    // The same project the const pointer names is reached through the store to change its list;
    // the new prototype goes first.
    auto &list = m_store.projects[project->id].prototypes;
    list.insert(list.begin(), proto.id);
    return ok(m_store.prototypeJson(proto));
}

// Publishing ----------------------------------------------------------------------------

Server::Reply Server::shouldUpdate(Call &call)
{
    // The source check comes after the access check, so an unknown prototype answers 404 even with
    // a wrong source.
    Prototype *proto = nullptr;
    if (auto refused = prototypeForUser(call, call.args[0], call.args[1], proto))
        return *refused;
    const std::string clientHash = value(call.query, "clientHash");
    if (value(call.query, "source") != "axure")
        return fail(400, "The source must be axure.");
    Json payload;
    // An empty clientHash always asks for an update; otherwise it asks whenever the hash differs
    // from the stored page hash, including when none is stored yet.
    payload["shouldUpdate"] = clientHash.empty() || clientHash != proto->pageHash;
    return ok(payload);
}

// Both fields are required, base before page. The page hash must be 32 upper-case hexadecimal
// digits, while the base hash may also be empty.
Server::Reply Server::checkPageHash(Call &call)
{
    if (!call.isUrlencoded())
        return fail(400, "The check expects a form (application/x-www-form-urlencoded).");
    Prototype *proto = nullptr;
    if (auto refused = prototypeForUser(call, call.args[0], call.args[1], proto))
        return *refused;
    const HttpUtil::Pairs fields = formFields(call);
    const std::vector<std::string> order = {"basedClientHash", "pageClientHash"};
    const std::string problem = checkFieldOrder(fields, order, order);
    if (!problem.empty())
        return fail(400, "The check was refused: " + problem + ".");
    const std::string base = value(fields, "basedClientHash");
    const std::string page = value(fields, "pageClientHash");
    if (!Signature::isUpperHex32(page))
        return fail(400, "pageClientHash must be 32 upper-case hexadecimal digits.");
    if (!base.empty() && !Signature::isUpperHex32(base))
        return fail(400, "basedClientHash must be empty or 32 upper-case hexadecimal digits.");

    // "none" when the page hash equals the stored one, "patch" when the base equals the stored
    // base, else "full". Empty stored hashes never match, so a prototype with no upload yet is
    // always told "full".
    std::string mode;
    if (!proto->pageHash.empty() && page == proto->pageHash)
        mode = "none";
    else if (!proto->baseHash.empty() && base == proto->baseHash)
        mode = "patch";
    else
        mode = "full";
    Json payload;
    payload["uploadMode"] = mode;
    return ok(payload);
}

Server::Reply Server::uploadZip(Call &call)
{
    if (!call.multipart)
        return fail(400, "The upload expects a multipart form.");
    Prototype *proto = nullptr;
    if (auto refused = prototypeForUser(call, call.args[0], call.args[1], proto))
        return *refused;
    const HttpUtil::Pairs fields = formFields(call);
    // Five fields are allowed in this order, and only "file" and "pageClientHash" are required.
    // Because "file" comes first in that order, the first part is taken as the upload, and no
    // other part may carry a file name.
    const std::string problem = checkFieldOrder(
        fields, {"file", "basedClientHash", "deleteFiles", "isPartialUpdate", "pageClientHash"},
        {"file", "pageClientHash"});
    if (!problem.empty())
        return fail(400, "The upload was refused: " + problem + ".");
    const Part &file = call.parts.front();
    if (file.filename.empty())
        return fail(400, "The upload was refused: the field \"file\" carries no file.");
    for (const auto &part : call.parts) {
        if (part.name != "file" && !part.filename.empty())
            return fail(400, "The upload was refused: \"" + part.name + "\" must be a text field.");
    }
    // find keeps absent apart from empty: a sent base must be valid hexadecimal, isPartialUpdate
    // may only say "true", its presence alone makes the upload partial, and deleteFiles is
    // accepted only with it.
    const std::string *base = find(fields, "basedClientHash");
    const std::string *deleteFiles = find(fields, "deleteFiles");
    const std::string *partialFlag = find(fields, "isPartialUpdate");
    const std::string page = value(fields, "pageClientHash");
    if (!Signature::isUpperHex32(page))
        return fail(400, "pageClientHash must be 32 upper-case hexadecimal digits.");
    if (base && !Signature::isUpperHex32(*base))
        return fail(400,
                    "basedClientHash must be 32 upper-case hexadecimal digits when it is sent.");
    if (partialFlag && *partialFlag != "true")
        return fail(400, "isPartialUpdate is sent only as \"true\".");
    const bool partial = partialFlag != nullptr;
    if (deleteFiles && !partial)
        return fail(400, "deleteFiles belongs to a partial update only.");

    // deleteFiles must be JSON of the form {"listHelper":["page1.html"]}: an object with that
    // single array member of texts. Each name passes Packages::entryNameProblem, or the upload is
    // refused with 422 naming the problem.
    std::vector<std::string> deleted;
    if (deleteFiles) {
        Json list;
        try {
            list = Json::parse(*deleteFiles);
        } catch (const nlohmann::json::exception &) {
            return fail(400, "deleteFiles is not JSON.");
        }
        if (!list.is_object() || list.size() != 1 || !list.contains("listHelper") ||
            !list["listHelper"].is_array())
            return fail(400, "deleteFiles must be an object whose only member \"listHelper\" is an "
                             "array of page names.");
        for (const auto &name : list["listHelper"]) {
            if (!name.is_string())
                return fail(400, "deleteFiles must list page names as texts.");
            const std::string problemName = Packages::entryNameProblem(name.get<std::string>());
            if (!problemName.empty())
                return fail(422, "The upload was refused: deleteFiles holds " + problemName + ".");
            deleted.push_back(name.get<std::string>());
        }
    }

    // The package is checked against the store's limits before any hash work; a refusal passes the
    // inspector's message back with 422.
    Packages::Package package;
    const Packages::Result inspected =
        Packages::inspect(file.content, m_store.settings.limits, package);
    if (!inspected.ok)
        return fail(422, inspected.message);

    // The digest is taken over the raw uploaded bytes.
    Md5 md5;
    md5.update(file.content);
    const std::string digest = md5.hexDigest();
    std::string baseHash;
    // A patch needs a stored full upload, a sent base equal to the stored base, no info.xml and
    // both shared files. It keeps the old base hash, so later patches stay based on the same full
    // upload.
    if (partial) {
        if (proto->baseHash.empty())
            return fail(409, "There is no full upload to patch; upload the whole prototype.");
        if (!base || *base != proto->baseHash)
            return fail(409, "The patch is based on another upload; upload the whole prototype.");
        if (package.hasInfoXml)
            return fail(400, "A patch carries no info.xml.");
        for (const char *shared : {"data/document.js", "data/styles.css"}) {
            if (std::find(package.files.begin(), package.files.end(), shared) ==
                package.files.end())
                return fail(400, std::string("A patch must carry ") + shared + ".");
        }
        baseHash = proto->baseHash;
    } else {
        // A full upload may send a base only if it equals this package's own digest. Its info.xml
        // must name this prototype's id, and its digest becomes the new base hash.
        if (base && *base != digest)
            return fail(400, "basedClientHash is not the MD5 digest of the uploaded package.");
        if (!package.hasInfoXml)
            return fail(400, "A full package must carry info.xml.");
        std::string projectId;
        if (!Packages::manifestProjectId(package.infoXml, projectId))
            return fail(400, "The info.xml of the package cannot be read.");
        if (projectId != proto->id)
            return fail(400, "The info.xml of the package belongs to another prototype (" +
                                 projectId + ").");
        baseHash = digest;
    }

    // The task gets a random 32-digit key, and its package is saved under the uploads folder as
    // "<key>.zip". pollsLeft decides how many checks answer "running" before the task is applied.
    Task task;
    task.key = m_store.randomHex(32);
    task.projectId = proto->projectId;
    task.prototypeId = proto->id;
    task.package = m_store.uploadsDir() / (task.key + ".zip");
    task.partial = partial;
    task.deletedPages = deleted;
    task.baseHash = baseHash;
    task.pageHash = page;
    task.pollsLeft = m_store.settings.polls;
    {
        // The stream closes at the end of this block, before the task is recorded. A failed write
        // returns 500 and leaves no task behind.
        std::ofstream out(task.package, std::ios::binary);
        out.write(file.content.data(), static_cast<std::streamsize>(file.content.size()));
        if (!out)
            return fail(500, "The stand-in could not store the package.", 500);
    }
    m_store.tasks[task.key] = task;
    Json payload;
    payload["taskKey"] = task.key;
    return ok(payload);
}

Server::Reply Server::checkTask(Call &call)
{
    // The task must exist and belong to the project named in the path; an empty key is refused
    // like an unknown one.
    const Project *project = nullptr;
    if (auto refused = projectForUser(call, call.args[0], project))
        return *refused;
    const std::string key = value(call.query, "taskKey");
    const auto it = m_store.tasks.find(key);
    if (key.empty() || it == m_store.tasks.end() || it->second.projectId != project->id)
        return fail(404, "There is no such upload task in this project.");
    Task &task = it->second;
    // Each poll of a running task uses one poll until none are left, and the next poll applies it.
    // With polls at 2, the first two checks answer "running" and the third applies the package. A
    // task no longer Running is not applied again here.
    if (task.state == Task::Running) {
        if (task.pollsLeft > 0) {
            --task.pollsLeft;
            Json payload;
            payload["status"] = "running";
            return ok(payload, "The upload is being processed.");
        }
        m_store.applyTask(task);
    }
    // A failed task answers code 1 with its message. A finished one answers envelope code 2 with
    // the prototype URL, sent through json rather than ok.
    if (task.state == Task::Failed)
        return fail(1, task.message);
    Json payload;
    payload["status"] = "finished";
    payload["url"] = baseUrl() + "/app/" + task.projectId + "/prototype/" + task.prototypeId;
    return json(HttpUtil::envelope(2, "The upload has been processed.", payload));
}

Server::Reply Server::uploadProject(Call &call)
{
    if (!call.multipart)
        return fail(400, "The upload expects a multipart form.");
    Prototype *proto = nullptr;
    if (auto refused = prototypeForUser(call, call.args[0], call.args[1], proto))
        return *refused;
    // Exactly "file" then "clientHash" are required. The second part must be plain text, while the
    // first must carry a file.
    const HttpUtil::Pairs fields = formFields(call);
    const std::string problem =
        checkFieldOrder(fields, {"file", "clientHash"}, {"file", "clientHash"});
    if (!problem.empty())
        return fail(400, "The upload was refused: " + problem + ".");
    const Part &file = call.parts.front();
    if (file.filename.empty() || !call.parts[1].filename.empty())
        return fail(
            400, "The upload was refused: \"file\" must carry a file and \"clientHash\" a text.");
    Packages::Package package;
    const Packages::Result inspected =
        Packages::inspect(file.content, m_store.settings.limits, package);
    if (!inspected.ok)
        return fail(422, inspected.message);
    // Unlike uploadZip, the package is applied at once with no polling. The digest becomes the
    // base hash, and clientHash is stored as the page hash without any format check. The write is
    // not checked here; the result of applyTask decides the answer.
    Md5 md5;
    md5.update(file.content);
    Task task;
    task.key = m_store.randomHex(32);
    task.projectId = proto->projectId;
    task.prototypeId = proto->id;
    task.package = m_store.uploadsDir() / (task.key + ".zip");
    task.baseHash = md5.hexDigest();
    task.pageHash = value(fields, "clientHash");
    {
        std::ofstream out(task.package, std::ios::binary);
        out.write(file.content.data(), static_cast<std::streamsize>(file.content.size()));
    }
    if (!m_store.applyTask(task))
        return fail(1, task.message);
    return ok(Json::object());
}

// Update check and feedback -------------------------------------------------------------

Server::Reply Server::checkPluginUpdate(Call &call)
{
    // nonceStr and sign are allowed in the query but not required, and this handler does not check
    // them.
    const std::string problem =
        checkFieldOrder(call.query, {"name", "version", "platform", "nonceStr", "sign"},
                        {"name", "version", "platform"});
    if (!problem.empty())
        return fail(400, "The update check was refused: " + problem + ".");
    if (value(call.query, "name") != "brevin-for-axure")
        return fail(404, "There is no such product.");
    const std::string version = value(call.query, "version");
    const Settings &s = m_store.settings;
    // No update is offered when updates are off or the caller's version is at least the configured
    // one: "1.10" against "1.9" counts as newer, so it is answered as the latest.
    if (s.update == UpdateMode::None || compareVersions(version, s.updateVersion) >= 0)
        return ok(nullptr, "You are using the latest version.");
    Json payload;
    // Normal maps to 1 star, Important to 3, and any other mode to 5. The answer uses envelope
    // code 1 rather than the success answer of ok.
    payload["stars"] = s.update == UpdateMode::Normal      ? 1
                       : s.update == UpdateMode::Important ? 3
                                                           : 5;
    payload["downloadURL"] = baseUrl() + "/download/" + s.installerName;
    payload["version"] = s.updateVersion;
    payload["description"] = "A newer version of the plug-in is available.";
    return json(HttpUtil::envelope(1, "A newer version is available.", payload));
}

Server::Reply Server::addLog(Call &call)
{
    if (!call.multipart)
        return fail(400, "The report expects a multipart form.");
    const HttpUtil::Pairs fields = formFields(call);
    // Removing index 1 makes "Email" the only optional field; the other seven are required, all in
    // this order.
    const std::vector<std::string> order = {"version",    "Email",    "script", "version-display",
                                            "screenSize", "language", "error",  "system"};
    std::vector<std::string> required = order;
    required.erase(required.begin() + 1);
    const std::string problem = checkFieldOrder(fields, order, required);
    if (!problem.empty())
        return fail(400, "The report was refused: " + problem + ".");
    for (const auto &part : call.parts) {
        if (!part.filename.empty())
            return fail(400, "The report carries text fields only.");
    }
    // Because Json keeps insertion order, the report lists clientversion from the query first,
    // then each form field under its own name, then the receipt time in seconds since the epoch.
    Json report;
    report["clientversion"] = value(call.query, "clientversion");
    for (const auto &[name, text] : fields)
        report[name] = text;
    report["receivedAt"] = std::chrono::duration_cast<std::chrono::seconds>(
                               std::chrono::system_clock::now().time_since_epoch())
                               .count();
    m_store.feedback.push_back(report);
    return ok(nullptr, "Thank you for the report.");
}
