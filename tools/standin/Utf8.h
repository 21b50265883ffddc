#pragma once

#include <string>

namespace Utf8
{

// True when the bytes are well-formed UTF-8 (no overlong forms, no surrogates).
bool isValid(const std::string &bytes);

// UTF-16 code units of well-formed UTF-8; an ill-formed byte becomes U+FFFD.
std::u16string toUtf16(const std::string &bytes);

} // namespace Utf8
