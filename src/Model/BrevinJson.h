#pragma once

#include <QString>

#include <nlohmann/json.hpp>

#include <optional>
#include <string_view>

// Lenient readers of JSON values as the service client needs them. The service's answers
// come from outside the program: none of these throws, whatever the shape of the value.
// A missing member reads as the empty text, 0 or false.
namespace BrevinJson
{

using TJson = nlohmann::ordered_json;

// Deepest nesting of arrays and objects that Parse accepts.
inline constexpr int MaxNestingDepth = 512;

// Parses a whole text as one JSON value; std::nullopt when it is not JSON or is nested
// deeper than MaxNestingDepth.
std::optional<TJson> Parse(const QString &AText);
std::optional<TJson> Parse(std::string_view AUtf8);

// The member AName of an object, or nullptr when AValue is no object or has no such member.
const TJson *Member(const TJson &AValue, std::string_view AName);
// Member of a member ("payload" / "user" / "id" is Path(v, {"payload", "user", "id"})).
const TJson *Path(const TJson &AValue, std::initializer_list<std::string_view> ANames);

// Text of a scalar: a string as it is, a number in decimal, true/false as "true"/"false";
// null, missing, arrays and objects give the empty text.
QString Text(const TJson *AValue);
// Integer of a number (fractions cut off, clamped to 32 bits), of a text holding a decimal
// integer, of a Boolean (1/0); anything else gives 0.
int Int(const TJson *AValue);
// Boolean of a Boolean, of a number (not 0), of the text "true" (any case) or "1".
bool Bool(const TJson *AValue);

inline QString Text(const TJson &AValue, std::string_view AName)
{
    return Text(Member(AValue, AName));
}
inline int Int(const TJson &AValue, std::string_view AName)
{
    return Int(Member(AValue, AName));
}
inline bool Bool(const TJson &AValue, std::string_view AName)
{
    return Bool(Member(AValue, AName));
}

} // namespace BrevinJson
