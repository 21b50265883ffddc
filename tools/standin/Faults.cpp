/*
 * Parses, checks and stores test fault rules, then hands out the first one that fits a request.
 * fromText turns "key=value;..." into a JSON object whose values are all strings, and passes it to
 * fromJson, so each reader accepts both native JSON types and their text forms. FaultTable keeps
 * rules in the order they were added. take returns a copy of the first rule whose method and path
 * segments match, counts it down, and erases it once used up. toJson writes a rule back with only
 * the fields that are set.
 */
#include "Faults.h"

#include <algorithm>

using Json = nlohmann::ordered_json;

namespace
{

// A missing key succeeds and leaves out untouched, so the defaults in FaultRule stay. A string
// counts only when stoi uses all of it: "503" gives 503, while "503x" fails because used is 3 of
// 4. stoi throws on text that is not a number or does not fit an int, and that also ends in the
// error.
bool readInt(const Json &j, const char *key, int &out, std::string &error)
{
    if (!j.contains(key))
        return true;
    const Json &v = j[key];
    if (v.is_number_integer()) {
        out = v.get<int>();
        return true;
    }
    if (v.is_string()) {
        try {
            std::size_t used = 0;
            out = std::stoi(v.get<std::string>(), &used);
            if (used == v.get<std::string>().size())
                return true;
        } catch (const std::exception &) {
        }
    }
    error = std::string("\"") + key + "\" must be an integer";
    return false;
}

bool readBool(const Json &j, const char *key, bool &out, std::string &error)
{
    if (!j.contains(key))
        return true;
    const Json &v = j[key];
    if (v.is_boolean()) {
        out = v.get<bool>();
        return true;
    }
    // The empty string counts as true so that a bare "drop" or "malformed" from fromText, which
    // arrives with the value "", switches the flag on.
    if (v.is_string() && (v == "true" || v == "1" || v == "")) {
        out = true;
        return true;
    }
    if (v.is_string() && (v == "false" || v == "0")) {
        out = false;
        return true;
    }
    error = std::string("\"") + key + "\" must be true or false";
    return false;
}

} // namespace

// Every key is checked against the known list before any value is read, so a misspelt key is
// refused rather than ignored.
std::optional<FaultRule> FaultRule::fromJson(const Json &j, std::string &error)
{
    if (!j.is_object()) {
        error = "a fault rule must be a JSON object";
        return std::nullopt;
    }
    static const char *known[] = {"path",   "method",      "delayMs", "drop",
                                  "status", "code",        "message", "malformed",
                                  "body",   "contentType", "count"};
    for (const auto &item : j.items()) {
        if (std::find_if(std::begin(known), std::end(known),
                         [&](const char *k) { return item.key() == k; }) == std::end(known)) {
            error = "unknown fault key \"" + item.key() + "\"";
            return std::nullopt;
        }
    }
    FaultRule rule;
    // Same contract as readInt and readBool: an absent key keeps the default, and a wrong type
    // sets error and returns false.
    auto text = [&](const char *key, std::string &out) {
        if (!j.contains(key))
            return true;
        if (!j[key].is_string()) {
            error = std::string("\"") + key + "\" must be a text";
            return false;
        }
        out = j[key].get<std::string>();
        return true;
    };
    // Read into a local because rule.code is optional; it is filled only when the key is present,
    // since an empty optional means no envelope code.
    int code = 0;
    // The || chain stops at the first failing field, so error describes only that field.
    if (!text("path", rule.path) || !text("method", rule.method) ||
        !text("message", rule.message) || !text("contentType", rule.contentType) ||
        !readInt(j, "delayMs", rule.delayMs, error) || !readBool(j, "drop", rule.drop, error) ||
        !readInt(j, "status", rule.status, error) || !readInt(j, "code", code, error) ||
        !readBool(j, "malformed", rule.malformed, error) || !readInt(j, "count", rule.count, error))
        return std::nullopt;
    if (j.contains("code"))
        rule.code = code;
    if (j.contains("body")) {
        if (!j["body"].is_string()) {
            error = "\"body\" must be a text";
            return std::nullopt;
        }
        rule.body = j["body"].get<std::string>();
    }
    // "*" is stored as an empty path, which matchesPath treats as every path; toJson turns it back
    // into "*".
    if (rule.path == "*")
        rule.path.clear();
    // The method is upper-cased because take compares it exactly with the request method, so "get"
    // still matches "GET".
    std::transform(rule.method.begin(), rule.method.end(), rule.method.begin(), ::toupper);
    if (rule.delayMs < 0 || rule.delayMs > 600000) {
        error = "\"delayMs\" must lie between 0 and 600000";
        return std::nullopt;
    }
    if (rule.status != 0 && (rule.status < 100 || rule.status > 599)) {
        error = "\"status\" must be an HTTP status code";
        return std::nullopt;
    }
    // -1 means unlimited and is never counted down by take; 0 and anything below -1 are refused.
    if (rule.count == 0 || rule.count < -1) {
        error = "\"count\" must be positive, or -1 for every request";
        return std::nullopt;
    }
    // delayOnly alone is not enough, because a rule that only delays is valid. Only a rule with no
    // delay and no other effect is refused.
    if (rule.delayMs == 0 && rule.delayOnly()) {
        error = "the rule does nothing: give delayMs, drop, status, code, malformed or body";
        return std::nullopt;
    }
    return rule;
}

// "path=team;status=503;count=1" becomes {"path":"team","status":"503","count":"1"}, and readInt
// then parses the numbers from text. Empty items from ";;" are skipped, and an item without "="
// gets the value "". A repeated key overwrites the earlier one. Values cannot contain ";".
std::optional<FaultRule> FaultRule::fromText(const std::string &text, std::string &error)
{
    Json j = Json::object();
    std::size_t start = 0;
    while (start <= text.size()) {
        std::size_t end = text.find(';', start);
        if (end == std::string::npos)
            end = text.size();
        const std::string item = text.substr(start, end - start);
        if (!item.empty()) {
            const auto eq = item.find('=');
            const std::string key = item.substr(0, eq);
            const std::string value = eq == std::string::npos ? std::string() : item.substr(eq + 1);
            j[key] = value;
        }
        start = end + 1;
    }
    return fromJson(j, error);
}

Json FaultRule::toJson() const
{
    // contentType is never written, and message is written only together with code. count is
    // always written.
    Json j;
    j["path"] = path.empty() ? "*" : path;
    if (!method.empty())
        j["method"] = method;
    if (delayMs)
        j["delayMs"] = delayMs;
    if (drop)
        j["drop"] = true;
    if (status)
        j["status"] = status;
    if (code) {
        j["code"] = *code;
        j["message"] = message;
    }
    if (malformed)
        j["malformed"] = true;
    if (body)
        j["body"] = *body;
    j["count"] = count;
    return j;
}

namespace
{

// Empty pieces are dropped, so "/a//b/" gives the segments a and b.
std::vector<std::string> segmentsOf(const std::string &path)
{
    std::vector<std::string> out;
    std::size_t start = 0;
    while (start < path.size()) {
        std::size_t end = path.find('/', start);
        if (end == std::string::npos)
            end = path.size();
        if (end > start)
            out.push_back(path.substr(start, end - start));
        start = end + 1;
    }
    return out;
}

// True when the rule's segments occur one after another among the path's segments.
bool matchesPath(const std::string &rulePath, const std::string &path)
{
    // For example, the rule "user/signin" and the path "/api/v1/user/signin" give
    // ["user","signin"] inside ["api","v1","user","signin"], which matches at i = 2. The rule
    // "team" does not match "/x/team-demo", because the whole segment must be equal.
    const auto wanted = segmentsOf(rulePath);
    const auto have = segmentsOf(path);
    if (wanted.empty())
        return true;
    if (wanted.size() > have.size())
        return false;
    // The window start i runs from 0 to have.size() - wanted.size(); the size check above keeps
    // that difference from going negative.
    for (std::size_t i = 0; i + wanted.size() <= have.size(); ++i) {
        if (std::equal(wanted.begin(), wanted.end(), have.begin() + static_cast<std::ptrdiff_t>(i)))
            return true;
    }
    return false;
}

} // namespace

// Rules are tried in the order they were added. An empty rule method matches any method. The copy
// is taken before the count goes down, so the returned count is the value before this request.
// erase invalidates it, which is harmless only because the function returns at once.
std::optional<FaultRule> FaultTable::take(const std::string &method, const std::string &path)
{
    for (auto it = m_rules.begin(); it != m_rules.end(); ++it) {
        if (!it->method.empty() && it->method != method)
            continue;
        if (!matchesPath(it->path, path))
            continue;
        FaultRule hit = *it;
        if (it->count > 0 && --it->count == 0)
            m_rules.erase(it);
        return hit;
    }
    return std::nullopt;
}

Json FaultTable::toJson() const
{
    Json list = Json::array();
    for (const auto &rule : m_rules)
        list.push_back(rule.toJson());
    return list;
}
