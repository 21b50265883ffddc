#include "Corvane/DES.h"
#include "Corvane/Error.h"

#include <QtTest>

#include <botan/block_cipher.h>

// The value cipher, checked against Botan's DES used directly with the padding done here.

static const QString kKey = QStringLiteral("DfPIK!~^pRKH4AO~n=1~R^sO%FHA1OJV-6V0zquu");

// Hexadecimal DES-ECB of already padded bytes under the first 8 bytes of AKey.
static QString ReferenceHex(const QByteArray &APadded, const QByteArray &AKey)
{
    auto des = Botan::BlockCipher::create_or_throw("DES");
    des->set_key(reinterpret_cast<const uint8_t *>(AKey.constData()), 8);
    QByteArray out = APadded;
    des->encrypt_n(reinterpret_cast<uint8_t *>(out.data()), reinterpret_cast<uint8_t *>(out.data()),
                   size_t(out.size() / 8));
    return QString::fromLatin1(out.toHex());
}

class TestDesCipher : public QObject
{
    Q_OBJECT

private slots:
    // FIPS 46 example: key 133457799BBCDFF1, block 0123456789ABCDEF -> 85E813540F0AB405.
    void knownAnswer()
    {
        const QString key = QString::fromLatin1(QByteArray::fromHex("133457799BBCDFF1"));
        const QString text = QString::fromLatin1(QByteArray::fromHex("0123456789ABCDEF"));
        const QString cipher = DesEncryptText(text, key);
        QCOMPARE(cipher.size(), 16); // one block of text, one block of padding
        QCOMPARE(cipher.left(8).toLatin1().toHex(), QByteArray("85e813540f0ab405"));
        QCOMPARE(DesDecryptText(cipher, key), text);
    }

    void padding_data()
    {
        QTest::addColumn<QString>("text");
        QTest::addColumn<QByteArray>("padded"); // hexadecimal of the bytes that DES encrypts
        QTest::newRow("empty: a whole block of 8") << QString() << QByteArray("0808080808080808");
        QTest::newRow("1 character") << "a" << QByteArray("6107070707070707");
        QTest::newRow("7 characters: one of code 1") << "abcdefg"
                                                     << QByteArray("61626364656667"
                                                                   "01");
        QTest::newRow("8 characters: a block of 8") << "abcdefgh"
                                                    << QByteArray("6162636465666768"
                                                                  "0808080808080808");
        QTest::newRow("9 characters") << "abcdefghi"
                                      << QByteArray("616263646566676869"
                                                    "07070707070707");
        QTest::newRow("e-mail address") << "user@example.com"
                                        << QByteArray("75736572406578616d706c652e636f6d"
                                                      "0808080808080808");
    }

    void padding()
    {
        QFETCH(QString, text);
        QFETCH(QByteArray, padded);
        const QString hex = DesEncryptHex(text, kKey);
        QCOMPARE(hex, ReferenceHex(QByteArray::fromHex(padded), kKey.toLatin1()));
        QCOMPARE(hex.size(), padded.size()); // 16 digits per block, lowercase
        QCOMPARE(hex, hex.toLower());
        QCOMPARE(DesDecryptHex(hex, kKey), text);
        QCOMPARE(DesDecryptHex(hex.toUpper(), kKey), text);
        QCOMPARE(DesDecryptHex(hex + "f", kKey), text); // an odd last digit is ignored
        // The character form is the same cipher, one character per byte.
        QCOMPARE(QString::fromLatin1(DesEncryptText(text, kKey).toLatin1().toHex()), hex);
    }

    void roundTrip_data()
    {
        QTest::addColumn<QString>("text");
        QTest::addColumn<QString>("readBack");
        QTest::newRow("ASCII") << "pass word!"
                               << "pass word!";
        QTest::newRow("Latin-1 letters")
            << QString::fromUtf8("p\u00e4ssw\u00f6rd") << QString::fromUtf8("p\u00e4ssw\u00f6rd");
        QTest::newRow("CJK and emoji") << QString::fromUtf8("\u5bc6\u7801\U0001F600")
                                       << QString::fromUtf8("\u5bc6\u7801\U0001F600");
        QTest::newRow("leading byte-order mark")
            << QString::fromUtf8("\uFEFFx") << QString::fromUtf8("\uFEFFx");
        QTest::newRow("long token") << QString(300, 'T') << QString(300, 'T');
        // Trailing characters with codes 1 to 8 are taken for padding.
        QTest::newRow("trailing control codes") << QString("ab\x01\x08") << "ab";
        QTest::newRow("inner control codes stay") << QString("a\x01"
                                                             "b")
                                                  << QString("a\x01"
                                                             "b");
    }

    void roundTrip()
    {
        QFETCH(QString, text);
        QFETCH(QString, readBack);
        QCOMPARE(DesDecryptHex(DesEncryptHex(text, kKey), kKey), readBack);
    }

    // Values written one byte per character (Latin-1) still read back.
    void latin1Stored()
    {
        const QString stored = QString::fromLatin1(
            DesEncryptText(QString::fromUtf8("caf\u00e9"), kKey).toLatin1().toHex());
        QCOMPARE(DesDecryptHex(stored, kKey), QString::fromUtf8("caf\u00e9"));
    }

    // The character form keeps only the low 8 bits of each character.
    void characterFormLowBits()
    {
        const QString text = QString::fromUtf8("\u4e2dA");
        QCOMPARE(DesDecryptText(DesEncryptText(text, kKey), kKey), QString(QChar(0x2d)) + "A");
    }

    void keys()
    {
        const QString text = QStringLiteral("secret");
        // A short key is padded with U+0000; only the first 8 characters count.
        QCOMPARE(DesEncryptHex(text, "abc"),
                 DesEncryptHex(text, QString::fromLatin1("abc\0\0\0\0\0", 8)));
        QCOMPARE(DesEncryptHex(text, "abcdefgh-one"), DesEncryptHex(text, "abcdefgh-two"));
        // (DES ignores the lowest bit of each key byte: "h" and "i" would make the same key.)
        QVERIFY(DesEncryptHex(text, "abcdefgh") != DesEncryptHex(text, "abcdefgj"));
        QCOMPARE(DesEncryptHex(text, ""),
                 ReferenceHex(QByteArray("secret\x02\x02"), QByteArray(8, '\0')));
        // Under another key the value does not come back.
        QVERIFY(DesDecryptHex(DesEncryptHex(text, "key-one!"), "key-two!") != text);
    }

    void failures_data()
    {
        QTest::addColumn<QString>("hex");
        QTest::newRow("letter beyond f") << "0123456789abcdeg";
        QTest::newRow("blank") << "01234567 9abcdef";
        QTest::newRow("sign") << "-123456789abcdef";
    }

    void failures()
    {
        QFETCH(QString, hex);
        QVERIFY_THROWS_EXCEPTION(ECorvaneError, DesDecryptHex(hex, kKey));
    }

    void nullCharacterAtTheEnd()
    {
        QVERIFY_THROWS_EXCEPTION(ECorvaneError,
                                 DesEncryptText(QString::fromLatin1("ab\0", 3), kKey));
        QVERIFY_THROWS_EXCEPTION(ECorvaneError,
                                 DesEncryptHex(QString::fromLatin1("ab\0", 3), kKey));
        QCOMPARE(DesDecryptHex(DesEncryptHex(QString::fromLatin1("a\0b", 3), kKey), kKey),
                 QString::fromLatin1("a\0b", 3));
    }

    void shortInput()
    {
        QCOMPARE(DesDecryptHex(QString(), kKey), QString());
        QCOMPARE(DesDecryptHex("0123", kKey), QString()); // no whole block
    }
};

QTEST_GUILESS_MAIN(TestDesCipher)
#include "TestDesCipher.moc"
