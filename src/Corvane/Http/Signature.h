#pragma once

// Request signing: a random nonce, a canonical text of the parameters (or form fields, or
// a JSON answer), and an MD5 digest of that text joined with the secret shared with the
// service.

#include "Corvane/Http/HttpTypes.h"

#include <QString>
#include <QStringList>

#include <array>

// Orders two texts by their UTF-16 code units (no locale, case-sensitive), each text ending
// at its first character with code 0. Negative, zero or positive like strcmp.
int CompareOrdinalUtf16(const QString &A, const QString &B);

// The signing secret as stored: 40 character codes, scrambled.
using TSignatureSecretTable = std::array<char16_t, 40>;

// Builds the secret from a stored table: position i lowered by (i div 4) + 1, the order
// reversed, ASCII upper-case letters turned into lower case.
QString BuildSignatureSecret(const TSignatureSecretTable &ATable);
// The inverse of BuildSignatureSecret for a 40-character text without upper-case letters
// (how a deployment's secret is turned into a table).
TSignatureSecretTable ScrambleSignatureSecret(const QString &ASecret);

// The secret used for signatures: HttpRequestSetting()->SignatureSecret() when one is set,
// else the one built into the program.
QString GetSignatureSecret();

class TMD5Signature
{
public:
    // Empty when ASource (trimmed of codes <= 32) or ASecret is empty; otherwise the MD5 of
    // the UTF-8 bytes of ASource + "&key=" + ASecret as 32 upper-case hexadecimal digits.
    QString Signature(const QString &ASource, const QString &ASecret) const;
};

class TSortSignatureSource
{
public:
    virtual ~TSortSignatureSource() = default;

    // Deepest nesting of arrays and objects that SortJsonSource accepts.
    static constexpr int MaxNestingDepth = 512;

    // Canonical text of a JSON text: members as name=value sorted (see SortObject), nested
    // objects recursively, arrays joined by ",". The member named SignatureKey of a top-level
    // object is removed and its text stored in ASignCode. Throws EException("UnKnown Error.")
    // when the text is not a JSON object or array, or is nested deeper than MaxNestingDepth.
    virtual QString SortJsonSource(const QString &ASource, QString &ASignCode) const;

    // Canonical text of a pair list: "name=value" texts (values as stored) sorted with
    // CompareOrdinalUtf16 and joined by "&".
    QString SortUriSource(const TParamHeaders &AHeaders) const;

    // Sorts texts with CompareOrdinalUtf16 (stable).
    static void SortTexts(QStringList &ATexts);
};

class TSignature
{
public:
    // 10 characters from A-Z, a-z, 0-9.
    static QString BuildRandcode();

    QString SignatureURI(const TParamHeaders &AHeaders) const;
    QString SignatureSource(const QString &ASource) const;
    // True when the JSON text carries a non-empty signature under SignatureKey equal,
    // character for character, to the signature of the rest of the JSON. Throws like
    // SortJsonSource for a text that is not a JSON object or array.
    bool IsValidSignature(const QString &ASource) const;

    // The digest of a canonical text with the current secret.
    QString SignText(const QString &AText) const;

private:
    TMD5Signature FSignature;
    TSortSignatureSource FSortSource;
};
