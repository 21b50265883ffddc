#pragma once

// The file cipher: a whole stream encrypted with AES-256 in CBC mode (PKCS#7 padding)
// under a key derived from a key text, and authenticated, so that a wrong key, a
// truncated or a changed file is recognised instead of read as garbage.
//
// Layout of the cipher text (all lengths in bytes):
//   "CVSF" (4), format version 1 (1), salt (16), initialisation vector (16),
//   AES-256-CBC cipher text (a multiple of 16, at least 16),
//   HMAC-SHA256 tag (32) over everything before it.
// PBKDF2-HMAC-SHA256 over the key text's UTF-8 bytes and the salt gives 64 bytes: the
// first 32 are the AES key, the last 32 the HMAC key. Salt and initialisation vector are
// random for every encryption.

#include <QByteArray>
#include <QString>

class QIODevice;

class TDesUtil
{
public:
    // Encrypts the whole of PlainText (from position 0) into CipherText, which is set back
    // to position 0 afterwards (when it can seek). False on any failure; never throws.
    [[nodiscard]] static bool EntryptStream(QIODevice *PlainText, QIODevice *CipherText,
                                            const QString &Key);
    // Decrypts the whole of CipherText (from position 0) into PlainText, which is set back
    // to position 0 afterwards. False, with nothing written, when the key is wrong or the
    // cipher text is not one of ours, truncated or changed; never throws.
    [[nodiscard]] static bool DecryptStream(QIODevice *PlainText, QIODevice *CipherText,
                                            const QString &Key);

    // The same over byte arrays. Encrypt never fails on valid input; Decrypt sets AOk.
    [[nodiscard]] static QByteArray Encrypt(const QByteArray &APlain, const QString &AKey);
    [[nodiscard]] static QByteArray Decrypt(const QByteArray &ACipher, const QString &AKey,
                                            bool *AOk);
};
