/*
 * Seals a whole byte array or stream with AES-256-CBC and an HMAC-SHA256 tag, both keyed from one
 * PBKDF2 derivation over a fresh random salt. Encrypt writes the header, the cipher text and the
 * tag in that order. Decrypt checks the length, magic and version, then verifies the tag over
 * everything before it, and only then decrypts. The stream functions rewind their devices and wrap
 * both in catch-alls, so they report failure as false instead of throwing.
 */
#include "Corvane/DesUtil.h"

#include "Corvane/Error.h"

#include <QIODevice>

#include <botan/auto_rng.h>
#include <botan/cipher_mode.h>
#include <botan/mac.h>
#include <botan/mem_ops.h>
#include <botan/pwdhash.h>

namespace
{

const QByteArray kMagic = QByteArrayLiteral("CVSF");
constexpr char kVersion = 1;
constexpr int kSaltSize = 16;
constexpr int kIvSize = 16;
constexpr int kBlockSize = 16;
constexpr int kTagSize = 32;
// 4 + 1 + 16 + 16 = 37 bytes before the cipher text. The smallest valid file is therefore 37 + 16
// + 32 = 85 bytes.
constexpr int kHeaderSize = 4 + 1 + kSaltSize + kIvSize;
// The key text is a fixed, long random text rather than a user's password, so the
// derivation needs no great work factor; this keeps a save well under a frame.
constexpr size_t kIterations = 10000;

const uint8_t *U8(const QByteArray &A)
{
    return reinterpret_cast<const uint8_t *>(A.constData());
}

struct TKeys {
    Botan::secure_vector<uint8_t> Cipher;
    Botan::secure_vector<uint8_t> Mac;
};

// ASalt must point to kSaltSize bytes. The same key text and salt always give the same pair of
// keys, which is how Decrypt recreates them from the stored salt.
TKeys DeriveKeys(const QString &AKey, const uint8_t *ASalt)
{
    const QByteArray password = AKey.toUtf8();
    Botan::secure_vector<uint8_t> material(64);
    auto pbkdf2 =
        Botan::PasswordHashFamily::create_or_throw("PBKDF2(SHA-256)")->from_params(kIterations);
    pbkdf2->derive_key(material.data(), material.size(), password.constData(),
                       size_t(password.size()), ASalt, kSaltSize);
    TKeys keys;
    // Bytes 0-31 become the AES key and bytes 32-63 the HMAC key, so the two keys never overlap.
    keys.Cipher.assign(material.begin(), material.begin() + 32);
    keys.Mac.assign(material.begin() + 32, material.end());
    return keys;
}

// ALength lets Decrypt sign only the prefix before the stored tag without copying it.
QByteArray Tag(const Botan::secure_vector<uint8_t> &AKey, const QByteArray &AData,
               qsizetype ALength)
{
    auto mac = Botan::MessageAuthenticationCode::create_or_throw("HMAC(SHA-256)");
    mac->set_key(AKey);
    mac->update(U8(AData), size_t(ALength));
    const Botan::secure_vector<uint8_t> tag = mac->final();
    return QByteArray(reinterpret_cast<const char *>(tag.data()), qsizetype(tag.size()));
}

QByteArray ReadAllFromStart(QIODevice *ADevice)
{
    if (!ADevice || !ADevice->isReadable())
        throw ECorvaneError(QStringLiteral("The input cannot be read."));
    // A sequential device cannot seek, so it is read from wherever it currently stands.
    if (!ADevice->isSequential() && !ADevice->seek(0))
        throw ECorvaneError(QStringLiteral("The input cannot be rewound."));
    return ADevice->readAll();
}

void WriteFromStart(QIODevice *ADevice, const QByteArray &AData)
{
    if (!ADevice || !ADevice->isWritable())
        throw ECorvaneError(QStringLiteral("The output cannot be written."));
    if (!ADevice->isSequential() && !ADevice->seek(0))
        throw ECorvaneError(QStringLiteral("The output cannot be rewound."));
    // A short write counts as failure and carries the device's own error text.
    if (ADevice->write(AData) != AData.size())
        throw ECorvaneError(ADevice->errorString());
    // Rewinds after writing so that the caller can read the result from the start.
    if (!ADevice->isSequential())
        ADevice->seek(0);
}

} // namespace

QByteArray TDesUtil::Encrypt(const QByteArray &APlain, const QString &AKey)
{
    Botan::AutoSeeded_RNG rng;
    QByteArray out;
    // An upper bound: PKCS#7 adds 1 to 16 bytes. For example, 20 plain bytes become 32, for a
    // total of 37 + 32 + 32 = 101.
    out.reserve(kHeaderSize + APlain.size() + kBlockSize + kTagSize);
    out.append(kMagic);
    out.append(kVersion);
    // One random draw supplies both the salt (the first 16 bytes) and the initialisation vector
    // (the next 16).
    const Botan::secure_vector<uint8_t> saltIv = rng.random_vec(kSaltSize + kIvSize);
    out.append(reinterpret_cast<const char *>(saltIv.data()), qsizetype(saltIv.size()));
    const TKeys keys = DeriveKeys(AKey, saltIv.data());

    auto cipher = Botan::Cipher_Mode::create_or_throw("AES-256/CBC/PKCS7", Botan::ENCRYPTION);
    cipher->set_key(keys.Cipher);
    cipher->start(saltIv.data() + kSaltSize, kIvSize);
    Botan::secure_vector<uint8_t> buffer(U8(APlain), U8(APlain) + APlain.size());
    cipher->finish(buffer);
    out.append(reinterpret_cast<const char *>(buffer.data()), qsizetype(buffer.size()));

    // The tag covers the magic, version, salt, IV and cipher text, everything written so far.
    out.append(Tag(keys.Mac, out, out.size()));
    return out;
}

QByteArray TDesUtil::Decrypt(const QByteArray &ACipher, const QString &AKey, bool *AOk)
{
    *AOk = false;
    const qsizetype bodySize = ACipher.size() - kHeaderSize - kTagSize;
    // The length test comes first and guarantees at least 85 bytes, so the version byte read after
    // it is in range.
    if (bodySize < kBlockSize || bodySize % kBlockSize != 0 || !ACipher.startsWith(kMagic) ||
        ACipher.at(kMagic.size()) != kVersion)
        return QByteArray();
    try {
        const uint8_t *salt = U8(ACipher) + kMagic.size() + 1;
        const TKeys keys = DeriveKeys(AKey, salt);
        const qsizetype signedSize = ACipher.size() - kTagSize;
        const QByteArray expected = Tag(keys.Mac, ACipher, signedSize);
        // Compares in constant time. A wrong key or any changed byte fails here, before any
        // decryption.
        if (!Botan::constant_time_compare(U8(expected), U8(ACipher) + signedSize, kTagSize))
            return QByteArray();

        auto cipher = Botan::Cipher_Mode::create_or_throw("AES-256/CBC/PKCS7", Botan::DECRYPTION);
        cipher->set_key(keys.Cipher);
        cipher->start(salt + kSaltSize, kIvSize);
        Botan::secure_vector<uint8_t> buffer(U8(ACipher) + kHeaderSize,
                                             U8(ACipher) + kHeaderSize + bodySize);
        // The catch block below also covers the padding check done by finish, which can fail only
        // if the tag matched.
        cipher->finish(buffer);
        *AOk = true;
        return QByteArray(reinterpret_cast<const char *>(buffer.data()), qsizetype(buffer.size()));
    } catch (const std::exception &) {
        return QByteArray(); // a bad padding after a valid tag: not ours after all
    }
}

bool TDesUtil::EntryptStream(QIODevice *PlainText, QIODevice *CipherText, const QString &Key)
{
    try {
        // Any throw, including a null or unreadable device, becomes false.
        WriteFromStart(CipherText, Encrypt(ReadAllFromStart(PlainText), Key));
        return true;
    } catch (const std::exception &) {
        return false;
    }
}

bool TDesUtil::DecryptStream(QIODevice *PlainText, QIODevice *CipherText, const QString &Key)
{
    try {
        bool ok = false;
        // The plain stream is written only when decryption succeeded, so nothing is written on
        // failure.
        const QByteArray plain = Decrypt(ReadAllFromStart(CipherText), Key, &ok);
        if (!ok)
            return false;
        WriteFromStart(PlainText, plain);
        return true;
    } catch (const std::exception &) {
        return false;
    }
}
