#include "Store.h"

#include <algorithm>
#include <stdexcept>

namespace fs = std::filesystem;
using Json = nlohmann::ordered_json;

namespace
{

// An absent key gives the fallback; a present key that is not a string, null included, throws, so
// a wrongly typed seed field is refused rather than ignored.
std::string text(const Json &j, const char *key, const std::string &fallback = {})
{
    if (!j.contains(key))
        return fallback;
    if (!j[key].is_string())
        throw std::runtime_error(std::string("seed: \"") + key + "\" must be a text");
    return j[key].get<std::string>();
}

void requireId(const std::string &id, const char *what)
{
    if (!isPlainId(id))
        throw std::runtime_error(std::string("seed: the ") + what + " identifier \"" + id +
                                 "\" must be 1 to 64 letters, digits, \"-\" or \"_\"");
}

// "force" is accepted beside "forced"; any other text throws with that text quoted.
UpdateMode parseUpdateMode(const std::string &mode)
{
    if (mode == "none")
        return UpdateMode::None;
    if (mode == "normal")
        return UpdateMode::Normal;
    if (mode == "important")
        return UpdateMode::Important;
    if (mode == "forced" || mode == "force")
        return UpdateMode::Forced;
    throw std::runtime_error("update must be none, normal, important or forced, not \"" + mode +
                             "\"");
}

} // namespace

// Only ASCII letters, digits, "-" and "_" pass, so an accepted identifier holds no "." or "/" and
// can serve as a single folder name under sites.
bool isPlainId(const std::string &id)
{
    return !id.empty() && id.size() <= 64 && std::all_of(id.begin(), id.end(), [](char c) {
        return (c >= 'a' && c <= 'z') || (c >= 'A' && c <= 'Z') || (c >= '0' && c <= '9') ||
               c == '-' || c == '_';
    });
}

// The generator is seeded once from random_device. The folders are created here so that uploads
// and site publishing find them, and create_directories throws if it cannot make them.
Store::Store(fs::path dataDir) : m_dataDir(std::move(dataDir)), m_random(std::random_device{}())
{
    fs::create_directories(uploadsDir());
    fs::create_directories(m_dataDir / "sites");
}

Json Store::demoSeed()
{
    // Two accounts share team-demo, whose tree nests folder-inner inside folder-demo and leaves
    // proj-deep and proj-empty without prototypes.
    return Json::parse(R"({
  "accounts": [
    {"id": 1001, "email": "demo@example.com", "mobile": "13800000000", "password": "demo1234",
     "name": "Demo", "defaultTeam": "team-demo"},
    {"id": 1002, "email": "alice@example.com", "mobile": "13900000000", "password": "alice1234",
     "name": "Alice", "defaultTeam": "team-alice"}
  ],
  "teams": [
    {"id": "team-demo", "name": "Demo team", "members": ["demo@example.com", "alice@example.com"],
     "projects": [
       {"id": "proj-demo", "name": "Demo project", "prototypes": [
         {"id": "proto-demo", "name": "Demo prototype"},
         {"id": "proto-archived", "name": "Archived prototype", "state": 1},
         {"id": "proto-doc", "name": "Requirements", "type": "sub-doc-app"}
       ]},
       {"id": "folder-demo", "name": "Demo folder", "isAppSet": true, "children": [
         {"id": "proj-nested", "name": "Nested project", "prototypes": [
           {"id": "proto-nested", "name": "Nested prototype"}
         ]},
         {"id": "folder-inner", "name": "Inner folder", "isAppSet": true, "children": [
           {"id": "proj-deep", "name": "Deep project"}
         ]}
       ]},
       {"id": "proj-empty", "name": "Empty project"}
     ]},
    {"id": "team-alice", "name": "Alice's team", "members": ["alice@example.com"],
     "projects": [{"id": "proj-alice", "name": "Alice's project", "prototypes": [
       {"id": "proto-alice", "name": "Alice's prototype"}]}]}
  ]
})");
}

// Nothing is cleared first, so seeding into a filled store adds to it, and a repeated account,
// team, project or prototype throws.
void Store::seed(const Json &seedJson)
{
    if (!seedJson.is_object())
        throw std::runtime_error("seed: the seed must be a JSON object");
    for (const auto &item : seedJson.items()) {
        if (item.key() != "accounts" && item.key() != "teams" && item.key() != "settings")
            throw std::runtime_error("seed: unknown key \"" + item.key() + "\"");
    }
    // Accounts without "id" get the next number past the highest so far: ids 1001, none, 1500,
    // none become 1001, 1002, 1500, 1501.
    int nextId = 1001;
    for (const auto &a : seedJson.value("accounts", Json::array())) {
        Account account;
        account.email = text(a, "email");
        account.password = text(a, "password");
        if (account.email.empty() || account.password.empty())
            throw std::runtime_error("seed: every account needs an e-mail address and a password");
        account.mobile = text(a, "mobile");
        // The default name is the part before "@"; without "@", find gives npos and the whole
        // address is used.
        account.name = text(a, "name", account.email.substr(0, account.email.find('@')));
        account.defaultTeam = text(a, "defaultTeam");
        account.id = a.contains("id") ? a["id"].get<int>() : nextId;
        nextId = std::max(nextId, account.id) + 1;
        if (accounts.count(account.email))
            throw std::runtime_error("seed: the account " + account.email + " is given twice");
        // Seeded tokens sign the account in directly; a token listed twice maps to the account
        // listed last.
        for (const auto &token : a.value("tokens", Json::array()))
            tokens[token.get<std::string>()] = account.email;
        accounts[account.email] = account;
    }
    // Teams come after all accounts, so every member can be checked against them.
    for (const auto &t : seedJson.value("teams", Json::array())) {
        Team team;
        team.id = text(t, "id");
        requireId(team.id, "team");
        if (teams.count(team.id))
            throw std::runtime_error("seed: the team " + team.id + " is given twice");
        team.name = text(t, "name", team.id);
        for (const auto &m : t.value("members", Json::array())) {
            const std::string email = m.get<std::string>();
            if (!accounts.count(email))
                throw std::runtime_error("seed: team " + team.id + " names the unknown member " +
                                         email);
            team.members.push_back(email);
        }
        // The team is stored before its projects are read; topLevel is written back through the
        // map once the recursion has filled top.
        teams[team.id] = team;
        std::vector<std::string> top;
        for (const auto &p : t.value("projects", Json::array()))
            seedProject(p, team.id, {}, top);
        teams[team.id].topLevel = top;
    }
    // Default teams are checked only now, after every team exists, so an account may name a team
    // listed later in the seed.
    for (auto &[email, account] : accounts) {
        if (!account.defaultTeam.empty() && !teams.count(account.defaultTeam))
            throw std::runtime_error("seed: the default team of " + email + " does not exist");
    }
    if (seedJson.contains("settings"))
        applySettings(seedJson["settings"]);
}

// Each project is stored in the map and appended to the caller's list before its children are
// read, so an identifier repeated anywhere in the tree is caught. Because the local copy is out of
// date by the end, children and prototypes are written back through the map.
void Store::seedProject(const Json &j, const std::string &teamId, const std::string &parentId,
                        std::vector<std::string> &list)
{
    Project project;
    project.id = text(j, "id");
    requireId(project.id, "project");
    if (projects.count(project.id))
        throw std::runtime_error("seed: the project " + project.id + " is given twice");
    project.name = text(j, "name", project.id);
    project.teamId = teamId;
    project.parentId = parentId;
    project.isAppSet = j.value("isAppSet", false);
    // A folder (isAppSet) holds only children and a plain project only prototypes; the mismatched
    // key throws even when its array is empty.
    if (project.isAppSet && j.contains("prototypes"))
        throw std::runtime_error("seed: the folder " + project.id + " cannot hold prototypes");
    if (!project.isAppSet && j.contains("children"))
        throw std::runtime_error("seed: the project " + project.id +
                                 " is no folder but has children");
    projects[project.id] = project;
    list.push_back(project.id);

    std::vector<std::string> children;
    for (const auto &c : j.value("children", Json::array()))
        seedProject(c, teamId, project.id, children);
    std::vector<std::string> protos;
    for (const auto &p : j.value("prototypes", Json::array())) {
        Prototype proto;
        proto.id = text(p, "id");
        requireId(proto.id, "prototype");
        if (prototypes.count(proto.id))
            throw std::runtime_error("seed: the prototype " + proto.id + " is given twice");
        proto.name = text(p, "name", proto.id);
        proto.projectId = project.id;
        // Without "type", the prototype keeps the struct default "sub-axure-app".
        proto.type = text(p, "type", proto.type);
        proto.state = p.value("state", 0);
        proto.baseHash = text(p, "baseHash");
        proto.pageHash = text(p, "pageHash");
        prototypes[proto.id] = proto;
        protos.push_back(proto.id);
    }
    projects[project.id].children = children;
    projects[project.id].prototypes = protos;
}

// Keys are applied one at a time, so when a later key throws, the earlier ones stay applied. Type
// errors from get surface as "wrong type" for that key. Range and name errors thrown inside keep
// their own message, because the catch takes only nlohmann exceptions.
void Store::applySettings(const Json &s, bool fromRequest)
{
    if (!s.is_object())
        throw std::runtime_error("settings must be a JSON object");
    for (const auto &item : s.items()) {
        const std::string &key = item.key();
        const Json &v = item.value();
        try {
            if (key == "polls") {
                settings.polls = v.get<int>();
                if (settings.polls < 0 || settings.polls > 100000)
                    throw std::runtime_error("polls must lie between 0 and 100000");
            } else if (key == "update") {
                settings.update = parseUpdateMode(v.get<std::string>());
            } else if (key == "updateVersion") {
                settings.updateVersion = v.get<std::string>();
            } else if (key == "installerName") {
                const std::string name = v.get<std::string>();
                // Only the part before the first "." must be plain, and the whole name may hold no
                // "/". "BrevinForAxure-1.4.0-setup.exe" checks "BrevinForAxure-1"; a name starting
                // with "." gives an empty prefix and fails.
                if (!isPlainId(name.substr(0, name.find('.'))) ||
                    name.find('/') != std::string::npos)
                    throw std::runtime_error("installerName must be a plain file name");
                settings.installerName = name;
            } else if (key == "installerFile") {
                if (fromRequest)
                    throw std::runtime_error("installerFile can only be given on the command line");
                settings.installerFile = v.get<std::string>();
            } else if (key == "maxUploadBytes") {
                settings.maxUploadBytes = v.get<std::uint64_t>();
            } else if (key == "maxUnpackedBytes") {
                settings.limits.maxUnpackedBytes = v.get<std::uint64_t>();
            } else if (key == "maxEntries") {
                settings.limits.maxEntries = v.get<std::uint64_t>();
            } else {
                throw std::runtime_error("unknown setting \"" + key + "\"");
            }
        } catch (const nlohmann::json::exception &) {
            throw std::runtime_error("the setting \"" + key + "\" has the wrong type");
        }
    }
}

// An exact e-mail match by map lookup comes first, then a linear scan of mobile numbers; when two
// accounts share a number, the one with the smallest e-mail in map order wins.
const Account *Store::accountByLogin(const std::string &login) const
{
    const auto it = accounts.find(login);
    if (it != accounts.end())
        return &it->second;
    for (const auto &[email, account] : accounts) {
        if (!account.mobile.empty() && account.mobile == login)
            return &account;
    }
    return nullptr;
}

const Account *Store::accountByToken(const std::string &token) const
{
    const auto it = tokens.find(token);
    // An empty token is refused even if it is mapped, and a token whose account has been removed
    // gives null.
    if (token.empty() || it == tokens.end())
        return nullptr;
    const auto acc = accounts.find(it->second);
    return acc == accounts.end() ? nullptr : &acc->second;
}

std::string Store::issueToken(const std::string &email)
{
    // 40 hex digits give 160 random bits; the e-mail is not checked here, and a repeated token
    // replaces the earlier mapping.
    const std::string token = randomHex(40);
    tokens[token] = email;
    return token;
}

bool Store::isMember(const Account &account, const std::string &teamId) const
{
    const auto it = teams.find(teamId);
    return it != teams.end() && std::find(it->second.members.begin(), it->second.members.end(),
                                          account.email) != it->second.members.end();
}

std::string Store::randomHex(int digits)
{
    static const char hex[] = "0123456789abcdef";
    std::string out;
    // Each digit takes the low four bits of one 64-bit draw.
    for (int i = 0; i < digits; ++i)
        out += hex[m_random() & 15];
    return out;
}

std::string Store::newId()
{
    return randomHex(24);
}

Json Store::teamJson(const Team &team) const
{
    Json j;
    j["id"] = team.id;
    j["name"] = team.name;
    return j;
}

// Recurses through folders only; plain projects carry no children key and no prototypes, and
// projects.at throws if a child identifier is not in the map.
Json Store::projectTreeJson(const Project &project) const
{
    Json j;
    j["_id"] = project.id;
    j["name"] = project.name;
    j["isAppSet"] = project.isAppSet;
    j["teamID"] = project.teamId;
    if (project.isAppSet) {
        Json children = Json::array();
        for (const auto &id : project.children)
            children.push_back(projectTreeJson(projects.at(id)));
        j["children"] = children;
    }
    return j;
}

Json Store::prototypeJson(const Prototype &prototype) const
{
    Json j;
    j["_id"] = prototype.id;
    j["name"] = prototype.name;
    j["state"] = prototype.state;
    j["type"] = prototype.type;
    j["appID"] = prototype.projectId;
    return j;
}

// The password is left out of the user view.
Json Store::userJson(const Account &account) const
{
    Json j;
    j["id"] = account.id;
    j["email"] = account.email;
    j["mobile"] = account.mobile;
    j["name"] = account.name;
    j["defaultBrevinTeamID"] = account.defaultTeam;
    return j;
}

// Lists follow the maps' key order, so items come sorted by identifier, and the stored hashes and
// revision are added to each prototype view.
Json Store::stateJson() const
{
    Json j;
    Json protoList = Json::array();
    for (const auto &[id, p] : prototypes) {
        Json item = prototypeJson(p);
        item["baseHash"] = p.baseHash;
        item["pageHash"] = p.pageHash;
        item["revision"] = p.revision;
        protoList.push_back(item);
    }
    j["prototypes"] = protoList;
    Json projectList = Json::array();
    for (const auto &[id, p] : projects) {
        Json item;
        item["_id"] = p.id;
        item["name"] = p.name;
        item["teamID"] = p.teamId;
        item["parent"] = p.parentId;
        item["isAppSet"] = p.isAppSet;
        projectList.push_back(item);
    }
    j["projects"] = projectList;
    Json taskList = Json::array();
    for (const auto &[key, t] : tasks) {
        Json item;
        item["taskKey"] = t.key;
        item["projectID"] = t.projectId;
        item["prototypeID"] = t.prototypeId;
        item["partial"] = t.partial;
        item["deletedPages"] = t.deletedPages;
        // Any state other than Running and Finished is reported as "failed".
        item["state"] = t.state == Task::Running    ? "running"
                        : t.state == Task::Finished ? "finished"
                                                    : "failed";
        item["message"] = t.message;
        taskList.push_back(item);
    }
    j["tasks"] = taskList;
    return j;
}

fs::path Store::siteDir(const std::string &prototypeId) const
{
    return m_dataDir / "sites" / prototypeId;
}

bool Store::applyTask(Task &task)
{
    auto it = prototypes.find(task.prototypeId);
    if (it == prototypes.end()) {
        task.state = Task::Failed;
        task.message = "The prototype no longer exists.";
        return false;
    }
    Prototype &proto = it->second;
    // A patch must have been made against the base hash of the last full package; full uploads
    // skip this check.
    if (task.partial && proto.baseHash != task.baseHash) {
        task.state = Task::Failed;
        task.message =
            "The patch does not fit the published prototype any more; upload the whole prototype.";
        return false;
    }
    const Packages::Result r =
        task.partial ? Packages::applyPatch(task.package, siteDir(proto.id), task.deletedPages,
                                            settings.limits)
                     : Packages::applyFull(task.package, siteDir(proto.id), settings.limits);
    std::error_code ec;
    // The package file is removed after the apply attempt, whether it succeeded or not; a removal
    // error is ignored through ec.
    fs::remove(task.package, ec);
    if (!r.ok) {
        task.state = Task::Failed;
        task.message = "The upload could not be processed: " + r.message;
        return false;
    }
    // Only a full upload sets a new base, so later patches must be built on it; every applied
    // upload replaces pageHash and counts one revision.
    if (!task.partial)
        proto.baseHash = task.baseHash;
    proto.pageHash = task.pageHash;
    ++proto.revision;
    task.state = Task::Finished;
    return true;
}

void Store::recordRequest(Json request)
{
    requests.push_back(std::move(request));
    // At most the latest 1000 requests are kept, and the oldest are dropped first.
    while (requests.size() > 1000)
        requests.pop_front();
}
