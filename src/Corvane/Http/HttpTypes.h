#pragma once

// Basic types of the HTTP client layer: the enumerations, the ordered name/value lists
// used for query parameters, headers and form fields, the proxy parameters, the
// process-wide settings and the interface through which a transport reads a request.

#include <QMutex>
#include <QString>

#include <memory>
#include <optional>
#include <vector>

enum THttpMethod { HmPOST, HmGET, HmDelete, HmPut, HmHeader };

// How form fields become the body: multipart/form-data, url-encoded text, or url-encoded
// text labelled "application/json".
enum TBodyType { btFormData, btFormUrlencoded, btRaw };

// Kind of a form field: a text value, the path of a file to send, a stream (never sent).
enum TFormHeaderType { FhText, FhFile, FhStream };

// Error kind given to failure callbacks. Every failure is reported as hEUnKnown; the
// reason is in the log.
enum THttpError { hEUnKnown, hEConnectionTimeout, hEIdException };

// What ended a failed exchange, for callers that tell the user why (the failure callbacks
// still receive hEUnKnown; a request keeps this beside it, see TBaseRequest::Failure).
enum THttpFailureKind {
    hfNone,    // no failure
    hfNetwork, // no connection or a broken one: refused, name not found, reset, proxy
    hfTimeout, // connecting, or a silence, lasted longer than the request's time-out
    hfTls,     // the TLS handshake failed (a certificate that is not trusted, ...)
    hfStatus,  // the server answered with an HTTP status other than 200
    hfAnswer,  // an answer arrived but cannot be used (a signature that does not match)
    hfLocal,   // the request could not be made or its answer not kept (a file)
    hfCanceled // the request was cancelled
};

struct THttpFailure {
    THttpFailureKind Kind = hfNone;
    QString Message;    // the reason, as logged (never with the URL's query)
    int StatusCode = 0; // the HTTP status of hfStatus
};

// Which direction a transport reports progress of: the answer (wmRead) or the request
// body (wmWrite).
enum TServiceWorkMode { wmRead, wmWrite };

enum TDownloaderSaveType { dmMemoryCache, dmImmediatelySave };

// dmAsynchronous: driven by the event loop of the user-interface thread, callbacks there.
// dmSynchronize: runs on the calling thread; callbacks run there before Start returns.
enum TRequestMode { dmAsynchronous, dmSynchronize };

enum TSignatureMode { smNone, smSignParameter, smSignParameterAndContent };

enum TProxyType { PtNone, PtHttpProxy, PtSocksProxy };

// ---- Percent-encoding -----------------------------------------------------------------------

// The UTF-8 bytes of AValue with everything but ASCII letters, digits and "-._~" written
// as "%XX" (upper-case hex); a space becomes "%20".
QString EncodeQueryValue(const QString &AValue);
// The same, but a space becomes "+" (application/x-www-form-urlencoded bodies).
QString EncodeFormValue(const QString &AValue);
// A piece of a query as it stood in a URL: encoded like EncodeQueryValue, except that every
// escape already there ("%" and two hexadecimal digits) is kept as it is, so "a%3Db c"
// gives "a%3Db%20c". A "%" that starts no escape is written as "%25".
QString EncodeQueryPiece(const QString &AValue);

// ---- Name/value pairs -----------------------------------------------------------------------

class TParamPair
{
public:
    TParamPair(const QString &AHeader, const QString &AValue) : Header(AHeader), Value(AValue) {}
    virtual ~TParamPair() = default;

    // Header + ADelimiter + the value percent-encoded as in a query.
    virtual QString ToValue(const QString &ADelimiter) const;
    virtual std::unique_ptr<TParamPair> Clone() const;

    QString Header;
    QString Value;
};

// A parameter split off the query of a URL (TBaseRequest::SetURL): Value is the piece as it
// stood there, not decoded, and ToValue writes it back with its escapes (EncodeQueryPiece).
class TQueryPiecePair : public TParamPair
{
public:
    using TParamPair::TParamPair;
    QString ToValue(const QString &ADelimiter) const override;
    std::unique_ptr<TParamPair> Clone() const override;
};

class TFormHeaderPair : public TParamPair
{
public:
    TFormHeaderPair(const QString &AHeader, const QString &AValue, TFormHeaderType AHeaderType)
        : TParamPair(AHeader, AValue), HeaderType(AHeaderType)
    {
    }
    std::unique_ptr<TParamPair> Clone() const override;

    TFormHeaderType HeaderType;
};

// An ordered list of pairs with unique names (compared exactly). Adding a name that is
// present removes the old pair and appends the new one, so a re-added name moves to the end.
class TParamHeaders
{
public:
    TParamHeaders() = default;
    TParamHeaders(const TParamHeaders &AOther);            // deep copy, pair kinds kept
    TParamHeaders &operator=(const TParamHeaders &AOther); // deep copy, pair kinds kept
    TParamHeaders(TParamHeaders &&) noexcept = default;
    TParamHeaders &operator=(TParamHeaders &&) noexcept = default;

    // AHeader is trimmed (characters with code 32 or below at both ends) first.
    void Add(const QString &AHeader, const QString &AValue);
    // The same for a piece of a URL's query whose value is already written for a query
    // (a TQueryPiecePair).
    void AddQueryPiece(const QString &AHeader, const QString &AValue);
    void AddFormHeader(const QString &AHeader, const QString &AValue, TFormHeaderType AHeaderType);
    // Clears the list, then Adds every pair of AHeaders in order (as plain pairs).
    void Assign(const TParamHeaders &AHeaders);
    void Clear() { FList.clear(); }

    int Count() const { return int(FList.size()); }
    // Throws std::out_of_range for an index outside 0..Count()-1.
    TParamPair *Pairs(int AIndex) const;
    // Form kind of the pair at AIndex: its HeaderType for a form pair, FhText otherwise.
    TFormHeaderType PairType(int AIndex) const;
    // The value of the pair of that exact name, or the empty text.
    QString Values(const QString &AHeader) const;
    bool Contains(const QString &AHeader) const;

    // "name=value&name=value" in list order, values encoded for a query, names unchanged.
    QString ToURL() const;

private:
    void Append(std::unique_ptr<TParamPair> APair);

    std::vector<std::unique_ptr<TParamPair>> FList;
};

// Trims characters with code 32 or below at both ends (the trimming of names and texts).
QString TrimControl(const QString &AText);

// ---- Proxy and settings ---------------------------------------------------------------------

class TProxyParams
{
public:
    TProxyType ProxyType = PtNone;
    QString IpAddress;
    int Port = 0;
    QString UserName;
    QString Password;

    void Assign(const TProxyParams &AProxyParams) { *this = AProxyParams; }
};

// Process-wide settings of the HTTP layer (HttpRequestSetting()). Thread-safe.
class THttpRequestSetting
{
public:
    // Proxy for every transport that has none of its own. A value whose ProxyType is
    // PtNone (or no value) leaves no proxy.
    std::optional<TProxyParams> ProxyParams() const;
    void SetProxyParams(const TProxyParams *AValue);

    // Name of the parameter / form field / answer key that carries the signature ("sign").
    QString SignatureKey() const;
    void SetSignatureKey(const QString &AValue);
    // Name of the parameter / form field that carries the nonce ("nonceStr").
    QString SignatureNonceStr() const;
    void SetSignatureNonceStr(const QString &AValue);

    // The 40-character signing secret of the deployment. Empty (the default): the secret
    // built into the program (GetSignatureSecret in Signature.h) is used.
    QString SignatureSecret() const;
    void SetSignatureSecret(const QString &AValue);

private:
    mutable QMutex FLock;
    std::optional<TProxyParams> FProxyParams;
    QString FSignatureKey = QStringLiteral("sign");
    QString FSignatureNonceStr = QStringLiteral("nonceStr");
    QString FSignatureSecret;
};

// The process-wide settings, created on first use.
THttpRequestSetting *HttpRequestSetting();

// ---- The request as a transport sees it -----------------------------------------------------

class IRequest
{
public:
    virtual ~IRequest() = default;
    virtual QString GetURL() const = 0; // with the query
    virtual TParamHeaders &GetParameter() = 0;
    virtual TParamHeaders &GetHeader() = 0;
    virtual TParamHeaders &GetFormHeader() = 0;
    virtual TBodyType GetBodyType() const = 0;
};
