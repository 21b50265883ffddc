/*
 * Implements the lenient JSON readers. Parse first scans the raw text for its nesting depth and
 * then parses it without exceptions. Member and Path walk objects by name and return nullptr at
 * the first step that is missing or not an object. Text, Int and Bool turn whatever scalar they
 * get, or nullptr, into a plain value. Callers can therefore chain Path into one of them without
 * checking types, and an unexpected shape reads as the empty text, 0 or false.
 */
#include "Model/BrevinJson.h"

#include <cmath>
#include <limits>

namespace BrevinJson
{

namespace
{

// The deepest nesting of arrays and objects in the text, counted outside strings; stops
// counting once ALimit is passed.
int NestingDepth(std::string_view AText, int ALimit)
{
    // depth is the current level and deepest the highest level seen; a stray closing bracket can
    // push depth below 0, which only makes later opening brackets count lower.
    int depth = 0;
    int deepest = 0;
    bool inString = false;
    bool escaped = false;
    for (const char c : AText) {
        // Inside a string, brackets are text: {"a":"[["} counts depth 1, not 3; the escaped flag
        // swallows the character after a backslash, so \" does not end the string.
        if (inString) {
            if (escaped)
                escaped = false;
            else if (c == '\\')
                escaped = true;
            else if (c == '"')
                inString = false;
            continue;
        }
        switch (c) {
        case '"':
            inString = true;
            break;
        case '{':
        case '[':
            if (++depth > deepest) {
                deepest = depth;
                // Returns as soon as the depth passes ALimit, so a text made of a huge run of
                // openers is not scanned to its end; the caller only compares the result with the
                // limit.
                if (deepest > ALimit)
                    return deepest;
            }
            break;
        case '}':
        case ']':
            --depth;
            break;
        default:
            break;
        }
    }
    return deepest;
}

} // namespace

std::optional<TJson> Parse(std::string_view AUtf8)
{
    // Copying, comparing and writing a JSON value recurse once per level: a text nested
    // deeper than any answer of the service is refused before it becomes a value.
    if (NestingDepth(AUtf8, MaxNestingDepth) > MaxNestingDepth)
        return std::nullopt;
    // With allow_exceptions false, a syntax error or trailing content gives a discarded value
    // instead of throwing, and the next line turns that into std::nullopt.
    TJson value = TJson::parse(AUtf8.begin(), AUtf8.end(), nullptr, /*allow_exceptions=*/false);
    if (value.is_discarded())
        return std::nullopt;
    return value;
}

std::optional<TJson> Parse(const QString &AText)
{
    // The UTF-8 bytes sit in a named local, so the view passed on points at live data for the
    // whole nested call.
    const QByteArray bytes = AText.toUtf8();
    return Parse(std::string_view(bytes.constData(), size_t(bytes.size())));
}

const TJson *Member(const TJson &AValue, std::string_view AName)
{
    if (!AValue.is_object())
        return nullptr;
    const auto it = AValue.find(AName);
    return it == AValue.end() ? nullptr : &*it;
}

const TJson *Path(const TJson &AValue, std::initializer_list<std::string_view> ANames)
{
    // An empty name list returns AValue itself; for {"payload":{"user":5}}, Path(v,
    // {"payload","user","id"}) gives nullptr because 5 is no object.
    const TJson *current = &AValue;
    for (std::string_view name : ANames) {
        current = Member(*current, name);
        if (!current)
            return nullptr;
    }
    return current;
}

namespace
{

int ClampToInt(double AValue)
{
    // NaN gives 0; infinities and out-of-range values are caught by the comparisons, and
    // double(INT_MAX) is exact, so 2147483647.0 itself takes the first clamp.
    if (std::isnan(AValue))
        return 0;
    if (AValue >= double(std::numeric_limits<int>::max()))
        return std::numeric_limits<int>::max();
    if (AValue <= double(std::numeric_limits<int>::min()))
        return std::numeric_limits<int>::min();
    // The cast truncates toward zero: 2.9 gives 2 and -2.9 gives -2.
    return int(AValue); // cuts off the fraction
}

} // namespace

QString Text(const TJson *AValue)
{
    if (!AValue)
        return QString();
    switch (AValue->type()) {
    case TJson::value_t::string:
        return QString::fromStdString(AValue->get_ref<const std::string &>());
    case TJson::value_t::boolean:
        return AValue->get<bool>() ? QStringLiteral("true") : QStringLiteral("false");
    case TJson::value_t::number_integer:
        return QString::number(AValue->get<qint64>());
    case TJson::value_t::number_unsigned:
        return QString::number(AValue->get<quint64>());
    case TJson::value_t::number_float:
        // dump writes the number in its JSON form, so 1.5 gives "1.5".
        return QString::fromStdString(AValue->dump());
    default:
        return QString();
    }
}

int Int(const TJson *AValue)
{
    if (!AValue)
        return 0;
    switch (AValue->type()) {
    case TJson::value_t::number_integer: {
        const qint64 v = AValue->get<qint64>();
        // Example: 5000000000 gives 2147483647, and -5000000000 gives -2147483648.
        if (v > std::numeric_limits<int>::max())
            return std::numeric_limits<int>::max();
        if (v < std::numeric_limits<int>::min())
            return std::numeric_limits<int>::min();
        return int(v);
    }
    case TJson::value_t::number_unsigned: {
        const quint64 v = AValue->get<quint64>();
        // An unsigned value can only overflow upward, so one clamp is enough.
        return v > quint64(std::numeric_limits<int>::max()) ? std::numeric_limits<int>::max()
                                                            : int(v);
    }
    case TJson::value_t::number_float:
        return ClampToInt(AValue->get<double>());
    case TJson::value_t::boolean:
        return AValue->get<bool>() ? 1 : 0;
    case TJson::value_t::string: {
        bool ok = false;
        // The text is trimmed and then read as a decimal integer: " 42 " gives 42, while "4.2" or
        // "abc" fail the conversion and give 0.
        const int v =
            QString::fromStdString(AValue->get_ref<const std::string &>()).trimmed().toInt(&ok);
        return ok ? v : 0;
    }
    default:
        return 0;
    }
}

bool Bool(const TJson *AValue)
{
    if (!AValue)
        return false;
    switch (AValue->type()) {
    case TJson::value_t::boolean:
        return AValue->get<bool>();
    case TJson::value_t::number_integer:
    case TJson::value_t::number_unsigned:
    case TJson::value_t::number_float:
        // Every number kind is compared as a double: 0 gives false, while -1 or 0.5 give true.
        return AValue->get<double>() != 0.0;
    case TJson::value_t::string: {
        const QString text =
            QString::fromStdString(AValue->get_ref<const std::string &>()).trimmed();
        // "TRUE" and " 1 " give true; "yes", "2" and the empty text give false.
        return text.compare(QLatin1String("true"), Qt::CaseInsensitive) == 0 ||
               text == QLatin1String("1");
    }
    default:
        return false;
    }
}

} // namespace BrevinJson
