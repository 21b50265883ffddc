/*
 * Builds and checks the MD5 request signature. Pairs become "name=value" items, which are sorted
 * by their UTF-16 code units and joined with "&". sign hashes that text followed by "&key=" and
 * the secret. verify checks the list's shape, the nonce and the signature format before it
 * recomputes the signature over every pair but the last.
 */
#include "Signature.h"

#include "Md5.h"
#include "Utf8.h"

#include <algorithm>
#include <set>

namespace Signature
{

namespace
{

// The key is cut at the first NUL, so "a\0z" and "a" give equal keys; ill-formed UTF-8 still
// yields a key because toUtf16 puts U+FFFD in its place.
std::u16string comparisonKey(const std::string &text)
{
    std::u16string key = Utf8::toUtf16(text);
    const auto nul = key.find(u'\0');
    if (nul != std::u16string::npos)
        key.resize(nul);
    return key;
}

} // namespace

bool lessUtf16(const std::string &a, const std::string &b)
{
    // Code-unit order differs from code-point order above U+FFFF: U+1F600 becomes 0xD83D 0xDE00
    // and so sorts before U+FF01.
    return comparisonKey(a) < comparisonKey(b); // char16_t compares as unsigned code units
}

std::string canonicalText(const Pairs &pairs)
{
    std::vector<std::pair<std::u16string, std::string>> items;
    items.reserve(pairs.size());
    for (const auto &[name, value] : pairs) {
        std::string item = name + "=" + value;
        items.emplace_back(comparisonKey(item), std::move(item));
    }
    // stable_sort keeps items with equal keys, such as ones that differ only after a NUL, in their
    // input order; (b,2),(a,1) gives "a=1&b=2", and no pairs give an empty text.
    std::stable_sort(items.begin(), items.end(),
                     [](const auto &l, const auto &r) { return l.first < r.first; });
    std::string out;
    for (std::size_t i = 0; i < items.size(); ++i) {
        if (i > 0)
            out += '&';
        out += items[i].second;
    }
    return out;
}

std::string sign(const std::string &source, const std::string &secret)
{
    // An empty source, or one made only of spaces and control bytes, counts as blank.
    const bool blank = std::all_of(source.begin(), source.end(),
                                   [](char c) { return static_cast<unsigned char>(c) <= 32; });
    if (blank || secret.empty())
        return {};
    Md5 md5;
    md5.update(source);
    md5.update("&key=");
    md5.update(secret);
    return md5.hexDigest();
}

bool isWellFormedNonce(const std::string &nonce)
{
    return nonce.size() == 10 && std::all_of(nonce.begin(), nonce.end(), [](char c) {
               return (c >= 'A' && c <= 'Z') || (c >= 'a' && c <= 'z') || (c >= '0' && c <= '9');
           });
}

bool isUpperHex32(const std::string &text)
{
    return text.size() == 32 && std::all_of(text.begin(), text.end(), [](char c) {
               return (c >= '0' && c <= '9') || (c >= 'A' && c <= 'F');
           });
}

Verdict verify(const Pairs &pairs, const std::string &secret)
{
    std::set<std::string> names;
    for (const auto &pair : pairs) {
        if (!names.insert(pair.first).second)
            return {false, "Signature refused: the parameter \"" + pair.first + "\" occurs twice."};
    }
    if (pairs.size() < 2 || pairs.back().first != "sign" ||
        pairs[pairs.size() - 2].first != "nonceStr")
        return {false,
                "Signature refused: \"nonceStr\" and \"sign\" must be the last two parameters."};
    const std::string &nonce = pairs[pairs.size() - 2].second;
    const std::string &given = pairs.back().second;
    if (!isWellFormedNonce(nonce))
        return {false, "Signature refused: \"nonceStr\" must be 10 letters and digits."};
    if (!isUpperHex32(given))
        return {false, "Signature refused: \"sign\" must be 32 upper-case hexadecimal digits."};
    // The signature covers nonceStr but not sign itself; since given already passed isUpperHex32,
    // an empty result from sign cannot match it.
    const Pairs covered(pairs.begin(), pairs.end() - 1);
    if (sign(canonicalText(covered), secret) != given)
        return {false, "Signature refused: \"sign\" does not match the request."};
    return {true, {}};
}

} // namespace Signature
