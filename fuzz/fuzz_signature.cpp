// Reads arbitrary bytes as a JSON answer whose signature is checked, and builds its
// canonical text. Beyond not crashing:
// - exactly the texts that are JSON objects or arrays nested no deeper than the limit are read;
// - the canonical text and the signature found do not depend on how the JSON is written:
//   compact, indented, with every non-ASCII character escaped, or (when no text holds
//   U+0000, which ends a text for the ordering) with the members of every object reversed;
// - a signature computed over the canonical text is accepted, a changed one refused.
#include "FuzzSupport.h"

#include "Corvane/Error.h"
#include "Corvane/Http/HttpTypes.h"
#include "Corvane/Http/Signature.h"

#include <nlohmann/json.hpp>

#include <algorithm>
#include <cstdint>

using FuzzSupport::Check;
using Json = nlohmann::ordered_json;

namespace
{

Json Reversed(const Json &AValue)
{
    if (AValue.is_array()) {
        Json result = Json::array();
        for (const Json &element : AValue)
            result.push_back(Reversed(element));
        return result;
    }
    if (!AValue.is_object())
        return AValue;
    Json result = Json::object();
    for (auto it = AValue.rbegin(); it != AValue.rend(); ++it)
        result[it.key()] = Reversed(it.value());
    return result;
}

// Deepest nesting of arrays and objects in a JSON text (brackets outside strings, up to the
// first U+0000).
int Depth(const QByteArray &AJson)
{
    int depth = 0, deepest = 0;
    bool inString = false, escaped = false;
    for (const char c : AJson) {
        if (inString) {
            if (escaped)
                escaped = false;
            else if (c == '\\')
                escaped = true;
            else if (c == '"')
                inString = false;
        } else if (c == '\0') {
            break; // the JSON reader takes U+0000 for the end of the text
        } else if (c == '"') {
            inString = true;
        } else if (c == '[' || c == '{') {
            deepest = std::max(deepest, ++depth);
        } else if (c == ']' || c == '}') {
            --depth;
        }
    }
    return deepest;
}

QString FromStd(const std::string &AText)
{
    return QString::fromUtf8(AText.data(), qsizetype(AText.size()));
}

} // namespace

extern "C" int LLVMFuzzerTestOneInput(const uint8_t *data, size_t size)
{
    const QString text = QString::fromUtf8(reinterpret_cast<const char *>(data), qsizetype(size));
    const TSortSignatureSource sorter;
    const TSignature signature;
    QString signCode;
    QString canonical;
    const QByteArray utf8 = text.toUtf8();
    try {
        canonical = sorter.SortJsonSource(text, signCode);
    } catch (const EException &) {
        const Json value = Json::parse(utf8.cbegin(), utf8.cend(), nullptr, false);
        Check(!value.is_structured() || Depth(utf8) > TSortSignatureSource::MaxNestingDepth,
              "a JSON object or array was refused");
        return 0;
    }
    Check(Depth(utf8) <= TSortSignatureSource::MaxNestingDepth, "a text nested too deep was read");
    Check(signature.SignatureSource(text) == signature.SignText(canonical),
          "SignatureSource signs another text");

    const Json value = Json::parse(utf8.cbegin(), utf8.cend(), nullptr, false);
    Check(value.is_structured(), "a canonical text of no object or array");

    const bool nulFree = !canonical.contains(QChar(0)) && !signCode.contains(QChar(0));
    const std::string written[] = {
        value.dump(),
        value.dump(2),
        value.dump(1, '\t', /*ensure_ascii=*/true),
        Reversed(value).dump(),
    };
    for (int i = 0; i < 4; ++i) {
        if (i == 3 && !nulFree)
            break;
        QString otherCode;
        Check(sorter.SortJsonSource(FromStd(written[i]), otherCode) == canonical,
              "the canonical text depends on the writing");
        Check(otherCode == signCode, "the signature found depends on the writing");
    }

    if (!value.is_object())
        return 0;
    const std::string key = HttpRequestSetting()->SignatureKey().toStdString();
    Json signedValue = value;
    signedValue.erase(key);
    const QString digest = signature.SignText(canonical);
    signedValue[key] = digest.toStdString();
    const bool expected = !digest.isEmpty();
    Check(signature.IsValidSignature(FromStd(signedValue.dump())) == expected,
          "a correct signature is judged wrongly");
    if (expected) {
        QString changed = digest;
        changed[0] = changed[0] == QLatin1Char('0') ? QLatin1Char('1') : QLatin1Char('0');
        signedValue[key] = changed.toStdString();
        Check(!signature.IsValidSignature(FromStd(signedValue.dump())),
              "a changed signature is accepted");
    }
    return 0;
}
