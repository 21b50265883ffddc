/*
 * Produces and checks MD5 request signatures. A canonical text is built either from parameter
 * pairs (SortUriSource) or from a parsed JSON text (SortJsonSource, through SortObject, JoinArray
 * and ScalarText), and TMD5Signature digests it together with the secret from GetSignatureSecret.
 * Every canonical form sorts its "name=value" texts with CompareOrdinalUtf16, so the same members
 * in any input order give the same digest. The secret is the configured one, or else one rebuilt
 * from the built-in table. IsValidSignature takes the signature member out of a JSON object, signs
 * the rest and compares the two.
 */
#include "Corvane/Http/Signature.h"

#include "Corvane/SystemUtils.h"

#include <nlohmann/json.hpp>

#include <algorithm>
#include <cmath>
#include <string>

using Json = nlohmann::ordered_json;

namespace
{

// The deployment's secret, scrambled (see BuildSignatureSecret).
constexpr TSignatureSecretTable BuiltInSecretTable = {
    99,  56, 100, 120, 103, 53,  122, 111, 52,  57, 122, 117, 105, 102, 57,  60, 56,  61, 125, 117,
    103, 59, 103, 105, 58,  115, 57,  128, 106, 57, 111, 120, 117, 109, 117, 62, 117, 65, 111, 119};

// Decodes as UTF-8 with an explicit length, so embedded zero bytes are kept.
QString Utf8(const std::string &AText)
{
    return QString::fromUtf8(AText.data(), qsizetype(AText.size()));
}

QString NumberText(const Json &AValue)
{
    // Integers print in full without a decimal point; signed is tested first, so the unsigned
    // branch gets only values the library stores as unsigned.
    if (AValue.is_number_integer())
        return QString::number(AValue.get<qint64>());
    if (AValue.is_number_unsigned())
        return QString::number(AValue.get<quint64>());
    // A float with no fraction prints as an integer: 3.0 gives "3", while 2.5 falls through to
    // dump and gives "2.5". The 9e15 bound keeps the value below the range where doubles stop
    // holding integers exactly.
    const double v = AValue.get<double>();
    if (std::isfinite(v) && v == std::floor(v) && std::fabs(v) < 9.0e15)
        return QString::number(qint64(v));
    return Utf8(AValue.dump());
}

QString ScalarText(const Json &AValue)
{
    switch (AValue.type()) {
    case Json::value_t::string:
        return Utf8(AValue.get_ref<const std::string &>());
    case Json::value_t::boolean:
        return AValue.get<bool>() ? QStringLiteral("true") : QStringLiteral("false");
    case Json::value_t::null:
        return QStringLiteral("null");
    case Json::value_t::number_integer:
    case Json::value_t::number_unsigned:
    case Json::value_t::number_float:
        return NumberText(AValue);
    default:
        return QString(); // objects, arrays, binary: no scalar text
    }
}

// Flattens nested arrays into one comma list: [1,[2,3],"a"] gives "1,2,3,a". An object element
// gives an empty item, because ScalarText has no text for it.
QString JoinArray(const Json &AArray)
{
    QStringList items;
    for (const auto &element : AArray)
        items.append(element.is_array() ? JoinArray(element) : ScalarText(element));
    return items.join(QLatin1Char(','));
}

// Each member becomes "name=value" and the whole texts are sorted, so '=' takes part in the order.
// For example, "a=…" precedes "ab=…" because '=' (61) is lower than 'b' (98). A nested object
// becomes its own '&'-joined text inside the value.
QString SortObject(const Json &AObject)
{
    QStringList texts;
    for (auto it = AObject.begin(); it != AObject.end(); ++it) {
        const Json &value = it.value();
        QString text;
        if (value.is_array())
            text = JoinArray(value);
        else if (value.is_object())
            text = SortObject(value);
        else
            text = ScalarText(value);
        texts.append(Utf8(it.key()) + QLatin1Char('=') + text);
    }
    TSortSignatureSource::SortTexts(texts);
    return texts.join(QLatin1Char('&'));
}

} // namespace

// Reads code 0 past each end, so a prefix sorts before the longer text, and an embedded 0 ends a
// text: "a\0b" compares equal to "a".
int CompareOrdinalUtf16(const QString &A, const QString &B)
{
    const auto *a = A.utf16();
    const auto *b = B.utf16();
    const qsizetype na = A.size();
    const qsizetype nb = B.size();
    qsizetype i = 0;
    for (;; ++i) {
        const char16_t ca = i < na ? char16_t(a[i]) : 0;
        const char16_t cb = i < nb ? char16_t(b[i]) : 0;
        if (ca != cb)
            return ca < cb ? -1 : 1;
        if (ca == 0)
            return 0;
    }
}

// Walks the table backwards, so its last entry becomes the first character. Entry i is lowered by
// i/4+1, so entry 5 is lowered by 2 and entry 39 by 10. Because case is lowered afterwards, the
// result never holds ASCII upper-case letters.
QString BuildSignatureSecret(const TSignatureSecretTable &ATable)
{
    QString text;
    text.reserve(int(ATable.size()));
    for (size_t i = ATable.size(); i-- > 0;)
        text.append(QChar(char16_t(ATable[i] - char16_t(i / 4 + 1))));
    for (QChar &c : text)
        if (c >= QLatin1Char('A') && c <= QLatin1Char('Z'))
            c = QChar(c.unicode() + ('a' - 'A'));
    return text;
}

// Entry i comes from the character at n-1-i, raised by i/4+1, which mirrors the reversal and
// offsets in BuildSignatureSecret.
TSignatureSecretTable ScrambleSignatureSecret(const QString &ASecret)
{
    TSignatureSecretTable table{};
    const qsizetype n = qsizetype(table.size());
    for (qsizetype i = 0; i < n; ++i) {
        const char16_t code = i < ASecret.size() ? ASecret.at(n - 1 - i).unicode() : u' ';
        table[size_t(i)] = char16_t(code + i / 4 + 1);
    }
    return table;
}

QString GetSignatureSecret()
{
    // A non-empty configured secret takes precedence; only an empty setting falls back to the
    // built-in table.
    const QString configured = HttpRequestSetting()->SignatureSecret();
    if (!configured.isEmpty())
        return configured;
    return BuildSignatureSecret(BuiltInSecretTable);
}

// ---- TMD5Signature --------------------------------------------------------------------------

QString TMD5Signature::Signature(const QString &ASource, const QString &ASecret) const
{
    // An empty or control-only source yields no signature, rather than a digest of the key alone.
    if (TrimControl(ASource).isEmpty() || ASecret.isEmpty())
        return QString();
    return StringMD5(ASource + QStringLiteral("&key=") + ASecret);
}

// ---- TSortSignatureSource -------------------------------------------------------------------

void TSortSignatureSource::SortTexts(QStringList &ATexts)
{
    // stable_sort keeps equal texts, such as duplicate pairs, in their original order.
    std::stable_sort(ATexts.begin(), ATexts.end(), [](const QString &a, const QString &b) {
        return CompareOrdinalUtf16(a, b) < 0;
    });
}

// Values go in as stored, without URL encoding, so the pairs must already hold the exact text that
// is signed.
QString TSortSignatureSource::SortUriSource(const TParamHeaders &AHeaders) const
{
    QStringList texts;
    for (int i = 0; i < AHeaders.Count(); ++i) {
        const TParamPair *pair = AHeaders.Pairs(i);
        texts.append(pair->Header + QLatin1Char('=') + pair->Value);
    }
    SortTexts(texts);
    return texts.join(QLatin1Char('&'));
}

QString TSortSignatureSource::SortJsonSource(const QString &ASource, QString &ASignCode) const
{
    const QByteArray bytes = ASource.toUtf8();
    // The canonical text is built recursively, one call per level: an answer nested deeper
    // than any real one is refused while it is parsed, before it can exhaust the stack.
    // (ADepth of a container's start event counts the containers around it.)
    const Json::parser_callback_t limitDepth = [](int ADepth, Json::parse_event_t AEvent, Json &) {
        const bool opens = AEvent == Json::parse_event_t::object_start ||
                           AEvent == Json::parse_event_t::array_start;
        // Throwing from the callback stops the parse at once; returning true keeps every element.
        if (opens && ADepth >= MaxNestingDepth)
            RaiseUnknownError();
        return true;
    };
    // The last argument turns parse exceptions off, so only the depth callback can throw inside
    // the parse.
    Json value = Json::parse(bytes.begin(), bytes.end(), limitDepth, false);
    // A top-level array has no signature member to remove, so ASignCode is left as it was.
    if (value.is_array())
        return JoinArray(value);
    if (!value.is_object())
        RaiseUnknownError(); // also a text that does not parse (a discarded value)
    // Only the top-level member is removed; a member of the same name inside a nested object stays
    // in the canonical text.
    const std::string key = HttpRequestSetting()->SignatureKey().toStdString();
    auto found = value.find(key);
    if (found != value.end()) {
        // An object or array under the key gives an empty code, which IsValidSignature rejects.
        ASignCode = ScalarText(found.value());
        value.erase(found);
    }
    return SortObject(value);
}

// ---- TSignature -----------------------------------------------------------------------------

QString TSignature::BuildRandcode()
{
    return RandomString(10);
}

QString TSignature::SignText(const QString &AText) const
{
    // The secret is looked up on every call, so a changed configured secret applies to the next
    // signature.
    return FSignature.Signature(AText, GetSignatureSecret());
}

QString TSignature::SignatureURI(const TParamHeaders &AHeaders) const
{
    return SignText(FSortSource.SortUriSource(AHeaders));
}

QString TSignature::SignatureSource(const QString &ASource) const
{
    QString ignored;
    return SignText(FSortSource.SortJsonSource(ASource, ignored));
}

bool TSignature::IsValidSignature(const QString &ASource) const
{
    QString signCode;
    const QString canonical = FSortSource.SortJsonSource(ASource, signCode);
    // A missing or empty signature member, and so every top-level array, fails without a digest
    // being computed.
    if (signCode.isEmpty())
        return false;
    // The comparison is case-sensitive, so the code must match the upper-case hexadecimal digits
    // of the digest exactly.
    return signCode == SignText(canonical);
}
