/*
 * Request-handling helpers: percent-decoding, splitting query and form pairs, splitting a target
 * into path and query, and turning a raw path into checked segments. The same file builds JSON
 * envelopes, picks a content type from a file extension, and escapes text for HTML and URLs. The
 * decoding functions return nullopt instead of partial results, so callers can refuse the whole
 * request. parsePairs and safeSegments both decode with percentDecode and then check the decoded
 * bytes with Utf8::isValid.
 */
#include "HttpUtil.h"

#include "Utf8.h"

#include <algorithm>
#include <cctype>
#include <map>

namespace HttpUtil
{

namespace
{

// Returns -1 for a character that is not a hex digit, so that percentDecode can tell a broken
// escape from a valid one.
int hexValue(char c)
{
    if (c >= '0' && c <= '9')
        return c - '0';
    if (c >= 'a' && c <= 'f')
        return c - 'a' + 10;
    if (c >= 'A' && c <= 'F')
        return c - 'A' + 10;
    return -1;
}

std::string lower(std::string s)
{
    // The cast to unsigned char keeps std::tolower defined for bytes above 0x7F.
    std::transform(s.begin(), s.end(), s.begin(), [](unsigned char c) { return std::tolower(c); });
    return s;
}

} // namespace

std::optional<std::string> percentDecode(const std::string &text, bool plusIsSpace)
{
    std::string out;
    out.reserve(text.size());
    for (std::size_t i = 0; i < text.size(); ++i) {
        const char c = text[i];
        if (c == '%') {
            // The escape needs two more characters: with "%4", i + 2 == 2 equals the size and the
            // text is refused, while "%41" has size 3 and decodes to one byte.
            if (i + 2 >= text.size())
                return std::nullopt;
            const int hi = hexValue(text[i + 1]);
            const int lo = hexValue(text[i + 2]);
            if (hi < 0 || lo < 0)
                return std::nullopt;
            // Any byte can come out here, "/" and NUL included, which is why callers check the
            // decoded text.
            out += static_cast<char>(hi * 16 + lo);
            i += 2;
        } else if (c == '+' && plusIsSpace) {
            out += ' ';
        } else {
            out += c;
        }
    }
    return out;
}

// "a=1&b&&c=%20" gives (a,"1"), (b,"") and (c," "). Empty items are skipped, and repeated names
// are all kept in order. One bad escape or non-UTF-8 name or value refuses the whole text.
std::optional<Pairs> parsePairs(const std::string &text)
{
    Pairs pairs;
    std::size_t start = 0;
    while (start <= text.size()) {
        std::size_t end = text.find('&', start);
        if (end == std::string::npos)
            end = text.size();
        const std::string item = text.substr(start, end - start);
        if (!item.empty()) {
            const std::size_t eq = item.find('=');
            const auto name = percentDecode(item.substr(0, eq), true);
            const auto value =
                percentDecode(eq == std::string::npos ? std::string() : item.substr(eq + 1), true);
            if (!name || !value || !Utf8::isValid(*name) || !Utf8::isValid(*value))
                return std::nullopt;
            pairs.emplace_back(*name, *value);
        }
        start = end + 1;
    }
    return pairs;
}

std::string targetPath(const std::string &target)
{
    // With no "?", find returns npos and substr keeps the whole target.
    return target.substr(0, target.find('?'));
}

std::string targetQuery(const std::string &target)
{
    const auto q = target.find('?');
    return q == std::string::npos ? std::string() : target.substr(q + 1);
}

// Splitting happens before decoding, so "%2F" cannot make a new segment; it decodes to "/" and
// refuses the path. Empty segments are kept: "/" gives one empty segment, and an empty path or one
// without a leading "/" is refused.
std::optional<std::vector<std::string>> safeSegments(const std::string &rawPath)
{
    std::vector<std::string> segments;
    if (rawPath.empty() || rawPath[0] != '/')
        return std::nullopt;
    std::size_t start = 1;
    while (true) {
        const std::size_t end = rawPath.find('/', start);
        const std::string raw =
            rawPath.substr(start, end == std::string::npos ? std::string::npos : end - start);
        const auto decoded = percentDecode(raw, false);
        if (!decoded || *decoded == "." || *decoded == ".." || !Utf8::isValid(*decoded) ||
            decoded->find_first_of(std::string("/\\\0", 3)) != std::string::npos)
            return std::nullopt;
        segments.push_back(*decoded);
        if (end == std::string::npos)
            break;
        start = end + 1;
    }
    return segments;
}

// Returns the first pair with that name. The pointer points into pairs, so it stays valid only
// while pairs lives unchanged.
const std::string *find(const Pairs &pairs, const std::string &name)
{
    for (const auto &pair : pairs) {
        if (pair.first == name)
            return &pair.second;
    }
    return nullptr;
}

// ordered_json keeps the keys in the order code, message, payload. A null payload, which is the
// default, leaves the key out rather than writing null.
Json envelope(int code, const std::string &message, Json payload)
{
    Json j;
    j["code"] = code;
    j["message"] = message;
    if (!payload.is_null())
        j["payload"] = std::move(payload);
    return j;
}

// Only the last dot counts, and only when it comes after the last "/": "dir.v2/readme" has no
// extension. Extensions are matched in lower case, so "LOGO.PNG" is image/png. An unknown or empty
// extension, as in "file.", gives application/octet-stream.
std::string mimeType(const std::string &fileName)
{
    static const std::map<std::string, std::string> types = {
        {"html", "text/html; charset=utf-8"},
        {"htm", "text/html; charset=utf-8"},
        {"js", "application/javascript; charset=utf-8"},
        {"css", "text/css; charset=utf-8"},
        {"json", "application/json"},
        {"xml", "application/xml"},
        {"txt", "text/plain; charset=utf-8"},
        {"png", "image/png"},
        {"jpg", "image/jpeg"},
        {"jpeg", "image/jpeg"},
        {"gif", "image/gif"},
        {"svg", "image/svg+xml"},
        {"bmp", "image/bmp"},
        {"ico", "image/x-icon"},
        {"woff", "font/woff"},
        {"woff2", "font/woff2"},
        {"ttf", "font/ttf"},
        {"eot", "application/vnd.ms-fontobject"},
        {"zip", "application/zip"},
        {"exe", "application/octet-stream"}};
    const auto slash = fileName.find_last_of('/');
    const auto dot = fileName.find_last_of('.');
    if (dot == std::string::npos || (slash != std::string::npos && dot < slash))
        return "application/octet-stream";
    const auto it = types.find(lower(fileName.substr(dot + 1)));
    return it == types.end() ? "application/octet-stream" : it->second;
}

// Covers the five characters with meaning in HTML text and in single- or double-quoted attribute
// values; every other byte, including UTF-8, is copied unchanged.
std::string htmlEscape(const std::string &text)
{
    std::string out;
    for (char c : text) {
        switch (c) {
        case '&':
            out += "&amp;";
            break;
        case '<':
            out += "&lt;";
            break;
        case '>':
            out += "&gt;";
            break;
        case '"':
            out += "&quot;";
            break;
        case '\'':
            out += "&#39;";
            break;
        default:
            out += c;
        }
    }
    return out;
}

// Only letters, digits and "-._~" stay as they are. Every other byte becomes "%" and two
// upper-case hex digits, so a blank gives "%20", not "+", and the byte 0xC3 gives "%C3".
std::string urlEncode(const std::string &text)
{
    static const char digits[] = "0123456789ABCDEF";
    std::string out;
    for (unsigned char c : text) {
        if (std::isalnum(c) || c == '-' || c == '.' || c == '_' || c == '~') {
            out += static_cast<char>(c);
        } else {
            out += '%';
            out += digits[c >> 4];
            out += digits[c & 15];
        }
    }
    return out;
}

} // namespace HttpUtil
