#pragma once

#include <nlohmann/json.hpp>

#include <optional>
#include <string>
#include <vector>

// Test switches: rules that make matching requests fail in a chosen way.
//
// A rule (JSON object, or "key=value;key=value" on the command line):
//   "path"      whole segments of the request path that select the rule ("*" or absent:
//               every path); "user/signin" matches the call under both API bases, "team"
//               matches ".../team" but not ".../team-demo"
//   "method"    GET, POST, PUT, ... (absent: any)
//   "delayMs"   wait this long before answering (combines with the others)
//   "drop"      true: close the connection without an answer (after the delay)
//   "status"    answer with this HTTP status (with an envelope, or with "body")
//   "code"      answer status 200 with this envelope code and "message"
//   "malformed" true: answer status 200 with a truncated JSON text
//   "body"      answer with exactly this text ("contentType" optional)
//   "count"     how many requests the rule applies to (absent or -1: all)
// A rule with only "delayMs" delays the request and then answers it normally.
struct FaultRule {
    std::string path;
    std::string method;
    int delayMs = 0;
    bool drop = false;
    int status = 0;
    std::optional<int> code;
    std::string message;
    bool malformed = false;
    std::optional<std::string> body;
    std::string contentType = "application/json; charset=utf-8";
    int count = -1;

    // Only a delay: the request is answered as usual afterwards.
    bool delayOnly() const { return !drop && status == 0 && !code && !malformed && !body; }

    static std::optional<FaultRule> fromJson(const nlohmann::ordered_json &j, std::string &error);
    // "path=team;status=503;count=1" (flags "drop" and "malformed" may stand alone).
    static std::optional<FaultRule> fromText(const std::string &text, std::string &error);
    nlohmann::ordered_json toJson() const;
};

class FaultTable
{
public:
    void add(FaultRule rule) { m_rules.push_back(std::move(rule)); }
    void clear() { m_rules.clear(); }
    // The first rule that matches, its count taken down by one; used-up rules are dropped.
    std::optional<FaultRule> take(const std::string &method, const std::string &path);
    nlohmann::ordered_json toJson() const;

private:
    std::vector<FaultRule> m_rules;
};
