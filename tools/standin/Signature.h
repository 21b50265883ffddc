#pragma once

#include <string>
#include <utility>
#include <vector>

// The request signature the service checks: the pairs of a call (query parameters or form
// fields, nonce included, signature excluded) form a canonical text, and the signature is
// the upper-case MD5 of that text followed by "&key=" and the shared secret.
namespace Signature
{

using Pairs = std::vector<std::pair<std::string, std::string>>; // UTF-8 names and values

// "name=value" texts sorted by UTF-16 code units (each compared up to its first NUL),
// joined with "&". Values are taken as they are, not encoded.
std::string canonicalText(const Pairs &pairs);

// Empty when the source is blank (only characters up to code 32) or the secret is empty.
std::string sign(const std::string &source, const std::string &secret);

// Orders two UTF-8 texts as the client's comparer orders them.
bool lessUtf16(const std::string &a, const std::string &b);

// A nonce as the client makes it: 10 ASCII letters and digits.
bool isWellFormedNonce(const std::string &nonce);
// 32 upper-case hexadecimal digits.
bool isUpperHex32(const std::string &text);

struct Verdict {
    bool ok = false;
    std::string reason; // why the call was refused
};

// Checks a signed pair list: "nonceStr" and then "sign" must be its last two entries, names
// must be unique, and "sign" must equal the signature of the other pairs.
Verdict verify(const Pairs &pairs, const std::string &secret);

} // namespace Signature
