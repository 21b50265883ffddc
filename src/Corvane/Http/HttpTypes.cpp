/*
 * Implements the percent-encoders, the name/value lists and the locked process-wide settings. All
 * three encoders share one routine that walks the UTF-8 bytes of a text. Each pair's kind picks
 * the encoder its ToValue uses. TParamHeaders keeps names unique by dropping an existing pair
 * before appending. The settings object guards every field with one mutex and returns values taken
 * under it.
 */
#include "Corvane/Http/HttpTypes.h"

#include <QMutexLocker>
#include <QStringList>

#include <stdexcept>

namespace
{

// Only ASCII bytes can match here; every byte of a multi-byte UTF-8 character is 0x80 or above, so
// it is always escaped.
bool IsUnreserved(char c)
{
    return (c >= 'A' && c <= 'Z') || (c >= 'a' && c <= 'z') || (c >= '0' && c <= '9') || c == '-' ||
           c == '.' || c == '_' || c == '~';
}

bool IsHexDigit(char c)
{
    return (c >= '0' && c <= '9') || (c >= 'A' && c <= 'F') || (c >= 'a' && c <= 'f');
}

// Works on the UTF-8 bytes, so "é" (bytes C3 A9) becomes "%C3%A9". Three output bytes per input
// byte is the worst case, which the reserve covers.
QString PercentEncode(const QString &AValue, bool ASpaceAsPlus, bool AKeepEscapes = false)
{
    static const char Hex[] = "0123456789ABCDEF";
    const QByteArray bytes = AValue.toUtf8();
    QByteArray out;
    out.reserve(bytes.size() * 3);
    for (qsizetype i = 0; i < bytes.size(); ++i) {
        const char c = bytes[i];
        if (IsUnreserved(c)) {
            out.append(c);
        } else if (AKeepEscapes && c == '%' && i + 2 < bytes.size() && IsHexDigit(bytes[i + 1]) &&
                   IsHexDigit(bytes[i + 2])) {
            out.append(c); // an escape already there: its two digits follow unchanged
        } else if (c == ' ' && ASpaceAsPlus) {
            out.append('+');
        } else {
            // The cast to unsigned keeps the shift in 0..15 for bytes of 0x80 and above; for 0xC3,
            // b >> 4 is 12 ("C") and b & 0x0F is 3 ("3").
            const auto b = static_cast<unsigned char>(c);
            out.append('%');
            out.append(Hex[b >> 4]);
            out.append(Hex[b & 0x0F]);
        }
    }
    // Every byte written is ASCII, so reading it as Latin-1 loses nothing.
    return QString::fromLatin1(out);
}

} // namespace

QString EncodeQueryValue(const QString &AValue)
{
    return PercentEncode(AValue, false);
}

QString EncodeFormValue(const QString &AValue)
{
    return PercentEncode(AValue, true);
}

QString EncodeQueryPiece(const QString &AValue)
{
    return PercentEncode(AValue, false, true);
}

// Code 32 or below covers space, tab, CR, LF and the other controls, so "  a b\n" gives "a b". An
// all-blank text gives the empty text, because begin reaches end.
QString TrimControl(const QString &AText)
{
    qsizetype begin = 0;
    qsizetype end = AText.size();
    while (begin < end && AText.at(begin).unicode() <= 32)
        ++begin;
    while (end > begin && AText.at(end - 1).unicode() <= 32)
        --end;
    return AText.mid(begin, end - begin);
}

// ---- TParamPair -----------------------------------------------------------------------------

QString TParamPair::ToValue(const QString &ADelimiter) const
{
    return Header + ADelimiter + EncodeQueryValue(Value);
}

std::unique_ptr<TParamPair> TParamPair::Clone() const
{
    return std::make_unique<TParamPair>(Header, Value);
}

QString TQueryPiecePair::ToValue(const QString &ADelimiter) const
{
    return Header + ADelimiter + EncodeQueryPiece(Value);
}

std::unique_ptr<TParamPair> TQueryPiecePair::Clone() const
{
    return std::make_unique<TQueryPiecePair>(Header, Value);
}

std::unique_ptr<TParamPair> TFormHeaderPair::Clone() const
{
    return std::make_unique<TFormHeaderPair>(Header, Value, HeaderType);
}

// ---- TParamHeaders --------------------------------------------------------------------------

TParamHeaders::TParamHeaders(const TParamHeaders &AOther)
{
    *this = AOther;
}

// Clone keeps each pair's own kind, so query pieces and form fields stay what they were. The list
// is swapped in only after every pair has been cloned.
TParamHeaders &TParamHeaders::operator=(const TParamHeaders &AOther)
{
    if (this == &AOther)
        return *this;
    std::vector<std::unique_ptr<TParamPair>> copy;
    copy.reserve(AOther.FList.size());
    for (const auto &pair : AOther.FList)
        copy.push_back(pair->Clone());
    FList = std::move(copy);
    return *this;
}

// The list holds each name at most once, so removing the first match and breaking is enough.
// Adding "a", then "b", then "a" again leaves the order "b", "a".
void TParamHeaders::Append(std::unique_ptr<TParamPair> APair)
{
    for (auto it = FList.begin(); it != FList.end(); ++it) {
        if ((*it)->Header == APair->Header) {
            FList.erase(it);
            break;
        }
    }
    FList.push_back(std::move(APair));
}

void TParamHeaders::Add(const QString &AHeader, const QString &AValue)
{
    Append(std::make_unique<TParamPair>(TrimControl(AHeader), AValue));
}

void TParamHeaders::AddQueryPiece(const QString &AHeader, const QString &AValue)
{
    Append(std::make_unique<TQueryPiecePair>(TrimControl(AHeader), AValue));
}

void TParamHeaders::AddFormHeader(const QString &AHeader, const QString &AValue,
                                  TFormHeaderType AHeaderType)
{
    Append(std::make_unique<TFormHeaderPair>(TrimControl(AHeader), AValue, AHeaderType));
}

// Add creates plain pairs, so form kinds and query-piece kinds are lost, and the names are trimmed
// again.
void TParamHeaders::Assign(const TParamHeaders &AHeaders)
{
    if (this == &AHeaders)
        return;
    FList.clear();
    for (const auto &pair : AHeaders.FList)
        Add(pair->Header, pair->Value);
}

TParamPair *TParamHeaders::Pairs(int AIndex) const
{
    if (AIndex < 0 || AIndex >= Count())
        throw std::out_of_range("TParamHeaders: index out of range");
    return FList[size_t(AIndex)].get();
}

TFormHeaderType TParamHeaders::PairType(int AIndex) const
{
    // Pairs throws on a bad index before the cast runs; the cast alone tells a form pair from the
    // other kinds.
    const auto *form = dynamic_cast<const TFormHeaderPair *>(Pairs(AIndex));
    return form ? form->HeaderType : FhText;
}

QString TParamHeaders::Values(const QString &AHeader) const
{
    // The match is exact and case-sensitive. A missing name and an empty value give the same empty
    // result.
    for (const auto &pair : FList)
        if (pair->Header == AHeader)
            return pair->Value;
    return QString();
}

bool TParamHeaders::Contains(const QString &AHeader) const
{
    for (const auto &pair : FList)
        if (pair->Header == AHeader)
            return true;
    return false;
}

QString TParamHeaders::ToURL() const
{
    QStringList parts;
    parts.reserve(qsizetype(FList.size()));
    // Each pair encodes through its own ToValue, so query pieces keep their escapes. An empty list
    // gives the empty text.
    for (const auto &pair : FList)
        parts.append(pair->ToValue(QStringLiteral("=")));
    return parts.join(QLatin1Char('&'));
}

// ---- THttpRequestSetting --------------------------------------------------------------------

std::optional<TProxyParams> THttpRequestSetting::ProxyParams() const
{
    QMutexLocker lock(&FLock);
    return FProxyParams;
}

void THttpRequestSetting::SetProxyParams(const TProxyParams *AValue)
{
    QMutexLocker lock(&FLock);
    // A null pointer or a PtNone type clears the proxy, so the getter then returns no value.
    if (AValue && AValue->ProxyType != PtNone)
        FProxyParams = *AValue;
    else
        FProxyParams.reset();
}

QString THttpRequestSetting::SignatureKey() const
{
    QMutexLocker lock(&FLock);
    return FSignatureKey;
}

void THttpRequestSetting::SetSignatureKey(const QString &AValue)
{
    QMutexLocker lock(&FLock);
    FSignatureKey = AValue;
}

QString THttpRequestSetting::SignatureNonceStr() const
{
    QMutexLocker lock(&FLock);
    return FSignatureNonceStr;
}

void THttpRequestSetting::SetSignatureNonceStr(const QString &AValue)
{
    QMutexLocker lock(&FLock);
    FSignatureNonceStr = AValue;
}

QString THttpRequestSetting::SignatureSecret() const
{
    QMutexLocker lock(&FLock);
    return FSignatureSecret;
}

void THttpRequestSetting::SetSignatureSecret(const QString &AValue)
{
    QMutexLocker lock(&FLock);
    FSignatureSecret = AValue;
}

THttpRequestSetting *HttpRequestSetting()
{
    // A function-local static is constructed once, in a thread-safe way, on the first call and
    // lives until the process exits.
    static THttpRequestSetting instance;
    return &instance;
}
