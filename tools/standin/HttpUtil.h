#pragma once

#include <nlohmann/json.hpp>

#include <optional>
#include <string>
#include <utility>
#include <vector>

namespace HttpUtil
{

using Json = nlohmann::ordered_json;
using Pairs = std::vector<std::pair<std::string, std::string>>;

// Percent-decoding; "+" becomes a blank when plusIsSpace. Nothing on a broken "%" escape.
std::optional<std::string> percentDecode(const std::string &text, bool plusIsSpace);

// Name/value pairs of a query or urlencoded body, in the order sent. Nothing when an
// escape is broken or a name or value is not UTF-8.
std::optional<Pairs> parsePairs(const std::string &text);

// The path part of a raw request target and its query (after the first "?").
std::string targetPath(const std::string &target);
std::string targetQuery(const std::string &target);

// Decoded segments of a raw path ("/a/b%20c/" gives a, "b c", and an empty last segment).
// Nothing when a segment decodes to something unsafe: "." or "..", a "/", a "\" or a NUL,
// or is not UTF-8.
std::optional<std::vector<std::string>> safeSegments(const std::string &rawPath);

const std::string *find(const Pairs &pairs, const std::string &name);

inline bool startsWith(const std::string &s, const std::string &prefix)
{
    return s.compare(0, prefix.size(), prefix) == 0;
}

Json envelope(int code, const std::string &message, Json payload = nullptr);

std::string mimeType(const std::string &fileName);
std::string htmlEscape(const std::string &text);
std::string urlEncode(const std::string &text);

} // namespace HttpUtil
