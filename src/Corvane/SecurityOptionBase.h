#pragma once

// An option store whose file is encrypted with the file cipher (DesUtil.h) under the
// file key, with a reversible cipher for single values kept inside the document (DES.h)
// under the value key. Subclasses follow TAppOptionBase's pattern (call Open() at the end
// of the constructor), keep secrets in the document only through EncryptValue, and call
// Save() when the document is to be stored.
//
// A missing file, a file written under another key, a truncated, changed or plain-text
// file: Open ends with the default document, which is written back at once.
// Save replaces the file only by a complete new one; failures are logged as
// "TSecurityOptionBase.Save <path>  <reason>" and otherwise ignored.

#include "Corvane/AppOptionBase.h"

class TSecurityOptionBase : public TAppOptionBase
{
public:
    void Open() override;
    void Save() override;

    // The value cipher's lowercase hexadecimal text of AText under the value key (16
    // digits for the empty text); the empty string when the cipher fails (a text ending
    // with U+0000).
    QString EncryptValue(const QString &AText) const;
    // AText back from EncryptValue's form; the empty string when it is not hexadecimal.
    QString DecryptValue(const QString &AText) const;

protected:
    TSecurityOptionBase() = default;

    // The document from the decrypted bytes of the file (a byte-order mark decides the
    // encoding, the system's code page without one). Throws ECorvaneError, leaving the
    // document as it was, when the bytes hold no JSON object.
    void ReadDecrypted(const QByteArray &APlain);

    // The file key (44 characters) and the value key (40 characters), built at each call.
    virtual QString GetFileKey() const;
    virtual QString GetValueKey() const;
};
