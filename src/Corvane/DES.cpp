/*
 * Encrypts and decrypts text with single DES in electronic-codebook mode. Each character is taken
 * as one byte, or as UTF-8 for the hexadecimal forms. EncryptBytes pads and encrypts, and
 * DecryptBytes decrypts whole blocks and strips the padding. The public functions only convert
 * between text and bytes around these two. A fresh cipher object from MakeCipher is keyed for
 * every call, so no state is shared between calls.
 */
#include "Corvane/DES.h"

#include "Corvane/Error.h"

#include <QByteArray>
#include <QStringDecoder>

#include <botan/block_cipher.h>

#include <memory>

namespace
{

constexpr int kBlock = 8;

// Low 8 bits of each character.
QByteArray CharBytes(const QString &AText)
{
    // Characters above U+00FF lose their high bits: U+0141 becomes 0x41, and U+0100 becomes 0.
    QByteArray bytes(AText.size(), Qt::Uninitialized);
    for (qsizetype i = 0; i < AText.size(); ++i)
        bytes[i] = char(AText.at(i).unicode() & 0xFF);
    return bytes;
}

QString BytesChars(const QByteArray &ABytes)
{
    return QString::fromLatin1(ABytes);
}

std::unique_ptr<Botan::BlockCipher> MakeCipher(const QString &AKey)
{
    // The key is cut or filled to exactly 8 bytes: "abc" becomes "abc" plus five zero bytes, and
    // "abcdefghij" becomes "abcdefgh".
    QByteArray key = CharBytes(AKey.left(kBlock));
    key.append(kBlock - key.size(), '\0');
    std::unique_ptr<Botan::BlockCipher> des = Botan::BlockCipher::create_or_throw("DES");
    des->set_key(reinterpret_cast<const uint8_t *>(key.constData()), size_t(kBlock));
    return des;
}

QByteArray EncryptBytes(const QByteArray &AData, const QString &AKey)
{
    // A trailing zero byte would be stripped on reading together with the padding, so it is
    // refused here.
    if (!AData.isEmpty() && AData.back() == '\0')
        throw ECorvaneError(QStringLiteral("Error: the last char is NULL char."));
    // Example: 5 bytes get 3 bytes of value 3, giving 8. 16 bytes get 8 bytes of value 8, giving
    // 24. The data is therefore always a whole number of blocks.
    const int pad = kBlock - int(AData.size() % kBlock); // 1..8
    QByteArray data = AData;
    data.append(pad, char(pad));
    try {
        // Encrypts in place, block by block, with no chaining between blocks.
        MakeCipher(AKey)->encrypt_n(reinterpret_cast<uint8_t *>(data.data()),
                                    reinterpret_cast<uint8_t *>(data.data()),
                                    size_t(data.size() / kBlock));
    } catch (const std::exception &e) {
        // Errors from the cipher library reach callers as ECorvaneError, as DES.h promises.
        throw ECorvaneError(QString::fromUtf8(e.what()));
    }
    return data;
}

QByteArray DecryptBytes(const QByteArray &AData, const QString &AKey)
{
    // Drops a trailing partial block: 20 bytes are cut to 16, and fewer than 8 bytes leave
    // nothing.
    QByteArray data = AData.left(AData.size() - AData.size() % kBlock);
    // Empty input skips building the cipher and returns empty.
    if (!data.isEmpty()) {
        try {
            MakeCipher(AKey)->decrypt_n(reinterpret_cast<uint8_t *>(data.data()),
                                        reinterpret_cast<uint8_t *>(data.data()),
                                        size_t(data.size() / kBlock));
        } catch (const std::exception &e) {
            throw ECorvaneError(QString::fromUtf8(e.what()));
        }
    }
    // Removes padding by value, not by count: every trailing byte from 0 to 8 goes, so "abc"
    // padded with five 5s comes back as "abc".
    while (!data.isEmpty() && uchar(data.back()) <= 8)
        data.chop(1);
    return data;
}

int HexDigit(QChar AChar)
{
    const char16_t c = AChar.unicode();
    if (c >= u'0' && c <= u'9')
        return c - u'0';
    if (c >= u'a' && c <= u'f')
        return c - u'a' + 10;
    if (c >= u'A' && c <= u'F')
        return c - u'A' + 10;
    // Any character outside 0-9, a-f and A-F stops the whole decryption.
    throw ECorvaneError(QStringLiteral("Error: not a Hex String"));
}

} // namespace

QString DesEncryptText(const QString &AText, const QString &AKey)
{
    // The check is made on the text before conversion. EncryptBytes repeats it on the bytes, where
    // a character such as U+0100 also becomes a zero byte.
    if (!AText.isEmpty() && AText.back() == QChar(u'\0'))
        throw ECorvaneError(QStringLiteral("Error: the last char is NULL char."));
    return BytesChars(EncryptBytes(CharBytes(AText), AKey));
}

QString DesDecryptText(const QString &AText, const QString &AKey)
{
    return BytesChars(DecryptBytes(CharBytes(AText), AKey));
}

QString DesEncryptHex(const QString &AText, const QString &AKey)
{
    // UTF-8 keeps every character. QByteArray::toHex writes lowercase digits, 16 per block.
    return QString::fromLatin1(EncryptBytes(AText.toUtf8(), AKey).toHex());
}

QString DesDecryptHex(const QString &AText, const QString &AKey)
{
    QByteArray bytes;
    bytes.reserve(AText.size() / 2);
    // Stops one short of an odd last digit, so "a1b" decodes only "a1".
    for (qsizetype i = 0; i + 1 < AText.size(); i += 2)
        bytes.append(char(HexDigit(AText.at(i)) * 16 + HexDigit(AText.at(i + 1))));
    const QByteArray plain = DecryptBytes(bytes, AKey);

    // Stateless decoding with ConvertInitialBom keeps a leading byte order mark as U+FEFF rather
    // than dropping it.
    QStringDecoder utf8(QStringConverter::Utf8, QStringConverter::Flag::Stateless |
                                                    QStringConverter::Flag::ConvertInitialBom);
    const QString text = utf8(plain);
    // Bytes that are not valid UTF-8 come back one byte per character as Latin-1.
    return utf8.hasError() ? QString::fromLatin1(plain) : text;
}
