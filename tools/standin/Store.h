#pragma once

#include "Faults.h"
#include "Packages.h"

#include <nlohmann/json.hpp>

#include <cstdint>
#include <deque>
#include <filesystem>
#include <map>
#include <optional>
#include <random>
#include <string>
#include <vector>

// Everything the stand-in service knows, held in memory; packages and published sites lie
// in a folder of their own. Not thread-safe: the server guards it with one lock.
struct Account {
    int id = 0;
    std::string email;
    std::string mobile;
    std::string password;
    std::string name;
    std::string defaultTeam;
};

struct Team {
    std::string id;
    std::string name;
    std::vector<std::string> members;  // e-mail addresses
    std::vector<std::string> topLevel; // project and folder identifiers, in list order
};

struct Project {
    std::string id;
    std::string name;
    std::string teamId;
    std::string parentId; // folder that holds it, or empty
    bool isAppSet = false;
    std::vector<std::string> children;   // folders only
    std::vector<std::string> prototypes; // plain projects only
};

struct Prototype {
    std::string id;
    std::string name;
    std::string projectId;
    std::string type = "sub-axure-app";
    int state = 0;
    std::string baseHash; // digest of the last full package applied
    std::string pageHash; // page client hash of the last upload applied
    int revision = 0;     // applied uploads
};

struct Task {
    std::string key;
    std::string projectId;
    std::string prototypeId;
    std::filesystem::path package;
    bool partial = false;
    std::vector<std::string> deletedPages;
    std::string baseHash;
    std::string pageHash;
    int pollsLeft = 0;
    enum State { Running, Finished, Failed } state = Running;
    std::string message; // why it failed
};

struct SignInLink // a QR ticket or a browser sign-in code, once a user confirmed it
{
    std::string email;
    std::string token;
};

enum class UpdateMode { None, Normal, Important, Forced };

struct Settings {
    std::string secret;
    int polls = 2; // "running" answers before a task reports finished
    UpdateMode update = UpdateMode::None;
    std::string updateVersion = "1.4.0";
    std::string installerName = "BrevinForAxure-1.4.0-setup.exe";
    std::string installerFile; // served instead of a small generated file when set
    std::uint64_t maxUploadBytes = 512ull << 20;
    Packages::Limits limits;
};

class Store
{
public:
    using Json = nlohmann::ordered_json;

    explicit Store(std::filesystem::path dataDir);

    // Loads accounts, tokens, teams, projects, prototypes and settings; throws
    // std::runtime_error with the reason when the seed is not usable.
    void seed(const Json &seedJson);
    static Json demoSeed();
    // Throws std::runtime_error. Settings that name files of the machine ("installerFile")
    // are taken only from the command line or the seed, never from a request.
    void applySettings(const Json &settings, bool fromRequest = false);

    Settings settings;
    FaultTable faults;

    std::map<std::string, Account> accounts;   // by e-mail address
    std::map<std::string, std::string> tokens; // token -> e-mail address
    std::map<std::string, Team> teams;
    std::map<std::string, Project> projects;
    std::map<std::string, Prototype> prototypes;
    std::map<std::string, Task> tasks;
    std::map<std::string, std::optional<SignInLink>> tickets; // QR tickets
    std::map<std::string, SignInLink> pluginCodes;            // browser sign-in codes
    std::vector<Json> feedback;
    std::deque<Json> requests; // the latest requests as received, for tests

    const Account *accountByLogin(const std::string &login) const; // e-mail or mobile number
    const Account *accountByToken(const std::string &token) const;
    std::string issueToken(const std::string &email);
    bool isMember(const Account &account, const std::string &teamId) const;

    Json teamJson(const Team &team) const;
    Json projectTreeJson(const Project &project) const;
    Json prototypeJson(const Prototype &prototype) const;
    Json userJson(const Account &account) const;
    Json stateJson() const; // for tests: teams, projects, prototypes, tasks

    std::string newId(); // 24 hexadecimal digits
    std::string randomHex(int digits);

    std::filesystem::path siteDir(const std::string &prototypeId) const;
    std::filesystem::path uploadsDir() const { return m_dataDir / "uploads"; }
    const std::filesystem::path &dataDir() const { return m_dataDir; }

    // Applies a finished task's package to its prototype; false with the task's message set
    // when it could not be applied.
    bool applyTask(Task &task);

    void recordRequest(Json request);

private:
    void seedProject(const Json &j, const std::string &teamId, const std::string &parentId,
                     std::vector<std::string> &list);
    std::filesystem::path m_dataDir;
    std::mt19937_64 m_random;
};

// Identifiers used as folder names must stay plain.
bool isPlainId(const std::string &id);
