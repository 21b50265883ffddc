// brevin-standin: a local stand-in of the Brevin cloud service. See README.md beside this file.
#include "Faults.h"
#include "Server.h"
#include "Store.h"

#include <atomic>
#include <chrono>
#include <csignal>
#include <cstdio>
#include <cstdlib>
#include <fstream>
#include <iostream>
#include <pthread.h>
#include <sstream>
#include <string>
#include <thread>
#include <unistd.h>

namespace fs = std::filesystem;
using Json = nlohmann::ordered_json;

namespace
{

// The signing secret the program is built with; BREVIN_SIGN_SECRET or --secret replace it.
const char *const kDefaultSecret = "me9t3nxosa8kj0g1lk4mnv9441fehd77cs9qso6r";

const char *const kHelp = R"(Usage: brevin-standin [options]

A local stand-in of the Brevin cloud service for tests, the run command and trying the
program. Listens on 127.0.0.1 and prints its address ("http://127.0.0.1:PORT") as the first
line of standard output; a request log goes to standard error. SIGINT or SIGTERM stop it.

Options:
  --port N              port to listen on; 0 or absent: a free port
  --seed FILE           accounts, teams, projects, prototypes and settings (JSON); without
                        it a demo seed is loaded (demo@example.com / demo1234)
  --account EMAIL:PASSWORD
                        add an account, member of every seeded team (repeatable)
  --token TOKEN[:EMAIL] accept this access token for the account (default: the first one)
  --secret TEXT         the signing secret (default: $BREVIN_SIGN_SECRET, else the
                        program's built-in secret)
  --polls N             "running" answers of an upload task before it finishes (default 2)
  --update MODE         answer of the update check: none, normal, important, forced
  --update-version V    version offered by the update check (default 1.4.0)
  --installer FILE      file served as the installer (default: a small generated file)
  --max-upload BYTES    largest request body accepted (default 536870912)
  --fault SPEC          a test switch, e.g. "path=user/signin;status=503;count=1",
                        "path=team;code=401;message=Expired", "path=check-axure;malformed",
                        "path=get-axure;delayMs=5000", "path=update-axure;drop" (repeatable)
  --data DIR            keep packages and published prototypes in DIR (default: a temporary
                        folder removed at exit)
  --quiet               no request log
  --help                this text

Administration (for tests): GET /standin/health, GET|POST|DELETE /standin/faults,
POST /standin/settings, POST /standin/qr/confirm, POST /standin/code/link,
POST /standin/token, GET /standin/feedback, GET|DELETE /standin/requests, GET /standin/state.
)";

// Prints the message and exits with status 2. Being noreturn lets number() end without a return.
[[noreturn]] void usage(const std::string &message)
{
    std::cerr << "brevin-standin: " << message << "\nTry brevin-standin --help.\n";
    std::exit(2);
}

// The whole text must be a number within [min, max]; "12x" is refused. stoll's exceptions for
// non-numbers and overflow land in the same usage exit, e.g. "--port 70000".
long long number(const std::string &option, const std::string &text, long long min, long long max)
{
    try {
        std::size_t used = 0;
        const long long n = std::stoll(text, &used);
        if (used == text.size() && n >= min && n <= max)
            return n;
    } catch (const std::exception &) {
    }
    usage(option + " expects a number from " + std::to_string(min) + " to " + std::to_string(max));
}

} // namespace

// Parses options, builds and seeds the store, binds, prints the address, then serves until a stop
// signal or until the server ends.
int main(int argc, char **argv)
{
    int port = 0;
    std::string seedFile, dataDir, secret;
    std::vector<std::string> accounts, tokens, faults;
    Json settings = Json::object();
    bool quiet = false;

    for (int i = 1; i < argc; ++i) {
        const std::string arg = argv[i];
        // Takes the following argument as this option's value. When there is none, usage exits.
        auto next = [&]() -> std::string {
            if (i + 1 >= argc)
                usage(arg + " expects a value");
            return argv[++i];
        };
        if (arg == "--help" || arg == "-h") {
            std::cout << kHelp;
            return 0;
        } else if (arg == "--port") {
            port = static_cast<int>(number(arg, next(), 0, 65535));
        } else if (arg == "--seed") {
            seedFile = next();
        } else if (arg == "--account") {
            accounts.push_back(next());
        } else if (arg == "--token") {
            tokens.push_back(next());
        } else if (arg == "--secret") {
            secret = next();
        } else if (arg == "--polls") {
            // Settings from options are collected here and applied only after the seed has loaded.
            settings["polls"] = number(arg, next(), 0, 100000);
        } else if (arg == "--update") {
            settings["update"] = next();
        } else if (arg == "--update-version") {
            settings["updateVersion"] = next();
        } else if (arg == "--installer") {
            settings["installerFile"] = next();
        } else if (arg == "--max-upload") {
            // Allows 1 byte up to 2^40 bytes.
            settings["maxUploadBytes"] = number(arg, next(), 1, (1ll << 40));
        } else if (arg == "--fault") {
            faults.push_back(next());
        } else if (arg == "--data") {
            dataDir = next();
        } else if (arg == "--quiet") {
            quiet = true;
        } else {
            usage("unknown argument " + arg);
        }
    }

    // --secret comes first, then a non-empty BREVIN_SIGN_SECRET, then the built-in secret.
    if (secret.empty()) {
        const char *env = std::getenv("BREVIN_SIGN_SECRET");
        secret = env && *env ? env : kDefaultSecret;
    }

    bool removeData = false;
    if (dataDir.empty()) {
        const char *tmp = std::getenv("TMPDIR");
        // mkdtemp replaces the XXXXXX with a unique name and creates the folder. removeData then
        // has it deleted at exit.
        std::string templ = std::string(tmp && *tmp ? tmp : "/tmp") + "/brevin-standin-XXXXXX";
        if (!mkdtemp(templ.data())) {
            std::perror("brevin-standin: cannot create a temporary folder");
            return 1;
        }
        dataDir = templ;
        removeData = true;
    }

    std::unique_ptr<Store> store;
    // Exceptions from creating the store, parsing the seed or applying settings end the process
    // with status 2.
    try {
        store = std::make_unique<Store>(dataDir);
        store->settings.secret = secret;
        if (seedFile.empty()) {
            store->seed(Store::demoSeed());
        } else {
            std::ifstream in(seedFile);
            if (!in)
                usage("cannot read the seed file " + seedFile);
            std::stringstream text;
            text << in.rdbuf();
            store->seed(Json::parse(text.str()));
        }
        store->applySettings(settings);
        for (const auto &spec : accounts) {
            const auto colon = spec.find(':');
            if (colon == std::string::npos || colon == 0 || colon + 1 == spec.size())
                usage("--account expects EMAIL:PASSWORD");
            Account account;
            account.email = spec.substr(0, colon);
            account.password = spec.substr(colon + 1);
            // The name is the part before '@', or the whole email when there is no '@'.
            account.name = account.email.substr(0, account.email.find('@'));
            // The id is 2000 plus the current number of accounts, e.g. 2001 when one account
            // already exists.
            account.id = 2000 + static_cast<int>(store->accounts.size());
            // The account joins every team, and its default team is the first team in the map's
            // order.
            for (auto &[id, team] : store->teams) {
                team.members.push_back(account.email);
                if (account.defaultTeam.empty())
                    account.defaultTeam = id;
            }
            // Reusing an email replaces the earlier account with that key.
            store->accounts[account.email] = account;
        }
        for (const auto &spec : tokens) {
            // The token is the text before the first ':' and the email the text after it. Without
            // an email, the first account in the map's order is used.
            const auto colon = spec.find(':');
            const std::string token = spec.substr(0, colon);
            std::string email = colon == std::string::npos ? std::string() : spec.substr(colon + 1);
            if (email.empty() && !store->accounts.empty())
                email = store->accounts.begin()->first;
            if (token.empty() || !store->accounts.count(email))
                usage("--token expects TOKEN[:EMAIL] of a known account");
            store->tokens[token] = email;
        }
        for (const auto &spec : faults) {
            std::string error;
            auto rule = FaultRule::fromText(spec, error);
            if (!rule)
                usage("--fault " + spec + ": " + error);
            store->faults.add(*rule);
        }
    } catch (const std::exception &e) {
        std::cerr << "brevin-standin: " << e.what() << "\n";
        return 2;
    }

    // Signals are taken by one thread that stops the server; every other thread blocks them.
    sigset_t stopSignals;
    sigemptyset(&stopSignals);
    sigaddset(&stopSignals, SIGINT);
    sigaddset(&stopSignals, SIGTERM);
    // Blocking before any thread starts makes every later thread inherit the mask, so only sigwait
    // in the waiter receives SIGINT and SIGTERM.
    pthread_sigmask(SIG_BLOCK, &stopSignals, nullptr);
    // With SIGPIPE ignored, writing to a closed connection gives an error instead of ending the
    // process.
    std::signal(SIGPIPE, SIG_IGN);

    Server server(*store, quiet);
    if (!server.bind(port)) {
        std::cerr << "brevin-standin: cannot listen on 127.0.0.1:" << port << "\n";
        return 1;
    }
    // std::endl flushes, so a parent reading the first line gets the address at once.
    std::cout << server.baseUrl() << std::endl;
    if (!quiet)
        std::cerr << "standin: listening on " << server.baseUrl() << ", data in " << dataDir
                  << "\n";

    // A stop asked for before the listening loop has started is ignored by the HTTP server, so
    // the waiter repeats it until the loop has ended.
    std::atomic<bool> ended{false};
    std::thread waiter([&] {
        int signal = 0;
        sigwait(&stopSignals, &signal);
        // Open connections (a client keeping one alive, a delayed answer) hold the server's
        // workers; after a grace period the process ends without waiting for them.
        for (int waited = 0; !ended; waited += 10) {
            // stop() is repeated every 10 ms. After 3000 ms the data folder is removed and _Exit
            // ends the process without running destructors.
            server.stop();
            if (waited >= 3000) {
                if (removeData) {
                    std::error_code ec;
                    fs::remove_all(dataDir, ec);
                }
                std::_Exit(0);
            }
            std::this_thread::sleep_for(std::chrono::milliseconds(10));
        }
    });
    // Blocks until the server stops.
    server.run();
    ended = true;
    // The server may also have ended by itself; wake the waiter in that case.
    kill(getpid(), SIGTERM);
    waiter.join();

    // Removes a temporary data folder after a normal stop; a --data folder is kept.
    if (removeData) {
        std::error_code ec;
        fs::remove_all(dataDir, ec);
    }
    if (!quiet)
        std::cerr << "standin: stopped\n";
    return 0;
}
