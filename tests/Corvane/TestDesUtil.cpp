/*
 * Tests TDesUtil's stream and byte-array encryption. Each output is a 37-byte header, a body
 * padded to whole 16-byte blocks, and a 32-byte tag. Decryption must reject any wrong key and any
 * changed, shortened or lengthened input, and it must then leave the output device untouched.
 * EntryptStream takes the input device first; DecryptStream takes the output device first. Both
 * leave the output at position 0.
 */
#include "Corvane/DesUtil.h"

#include <QtTest>

static const QString kKey = QStringLiteral("kn71U9NTfWy4Tns%_7*hhoF3SpoL@mUHWGg=qrX!yb&Z");
// The flip offsets in rejected_data imply 4 bytes of magic, 1 of version, 16 of salt and 16 of IV:
// 4 + 1 + 16 + 16 = 37.
constexpr int kHeader = 37; // magic, version, salt, IV
constexpr int kTag = 32;

class TestDesUtil : public QObject
{
    Q_OBJECT

private slots:
    void roundTrip_data()
    {
        QTest::addColumn<QByteArray>("plain");
        QTest::newRow("empty") << QByteArray();
        QTest::newRow("1 byte") << QByteArray("x");
        QTest::newRow("15 bytes") << QByteArray(15, 'a');
        QTest::newRow("16 bytes") << QByteArray(16, 'b');
        QTest::newRow("17 bytes") << QByteArray(17, 'c');
        QTest::newRow("binary") << QByteArray("\0\xff\x10{}\r\n", 7);
        QTest::newRow("100 kB") << QByteArray(100000, 'z');
    }

    void roundTrip()
    {
        QFETCH(QByteArray, plain);
        QBuffer in, cipher, out;
        in.setData(plain);
        QVERIFY(in.open(QIODevice::ReadOnly));
        // The input is left at its end to show that the cipher rewinds it before reading.
        in.seek(in.size()); // the streams are rewound by the cipher
        QVERIFY(cipher.open(QIODevice::ReadWrite));
        QVERIFY(TDesUtil::EntryptStream(&in, &cipher, kKey));
        QCOMPARE(cipher.pos(), 0);
        // Padding always adds at least one byte. 15 bytes gives 16, 16 and 17 give 32, and empty
        // input gives 16.
        const qsizetype body = plain.size() / 16 * 16 + 16;
        QCOMPARE(cipher.size(), kHeader + body + kTag);
        // The first 16 plaintext bytes must not appear in the output; inputs under 4 bytes are
        // excused, since so few bytes could match by chance.
        QVERIFY(!cipher.data().contains(plain.left(16)) || plain.size() < 4);

        QVERIFY(out.open(QIODevice::ReadWrite));
        // The output device comes first here, the reverse of EntryptStream.
        QVERIFY(TDesUtil::DecryptStream(&out, &cipher, kKey));
        QCOMPARE(out.pos(), 0);
        QCOMPARE(out.data(), plain);

        // A fresh salt and IV each time.
        QVERIFY(TDesUtil::Encrypt(plain, kKey) != TDesUtil::Encrypt(plain, kKey));
    }

    void rejected_data()
    {
        const QByteArray plain("{\"lastUser\":\"\"}");
        const QByteArray good = TDesUtil::Encrypt(plain, kKey);
        // Flips the lowest bit of the byte at the given offset.
        auto flip = [&](qsizetype at) {
            QByteArray b = good;
            b[at] = char(b[at] ^ 0x01);
            return b;
        };
        QTest::addColumn<QByteArray>("cipher");
        QTest::addColumn<QString>("key");
        QTest::newRow("another key") << good << QStringLiteral("another key");
        // Unlike the value cipher, which uses only the first 8 key characters, the last of all 44
        // characters still matters.
        QTest::newRow("key differing in its last character") << good << kKey.left(43) + "Y";
        QTest::newRow("empty") << QByteArray() << kKey;
        QTest::newRow("plain text") << plain << kKey;
        QTest::newRow("truncated by one byte") << good.left(good.size() - 1) << kKey;
        QTest::newRow("truncated by a block") << good.left(good.size() - 16) << kKey;
        QTest::newRow("header only") << good.left(kHeader) << kKey;
        QTest::newRow("tag dropped") << good.left(good.size() - kTag) << kKey;
        // A trailing extra byte is rejected as well.
        QTest::newRow("one byte more") << good + 'x' << kKey;
        QTest::newRow("changed magic") << flip(0) << kKey;
        QTest::newRow("changed version") << flip(4) << kKey;
        QTest::newRow("changed salt") << flip(5) << kKey;
        QTest::newRow("changed IV") << flip(21) << kKey;
        QTest::newRow("changed cipher text") << flip(kHeader + 3) << kKey;
        QTest::newRow("changed tag") << flip(good.size() - 1) << kKey;
    }

    void rejected()
    {
        QFETCH(QByteArray, cipher);
        QFETCH(QString, key);
        QBuffer in, out;
        in.setData(cipher);
        QVERIFY(in.open(QIODevice::ReadOnly));
        out.setData("untouched");
        QVERIFY(out.open(QIODevice::ReadWrite));
        QVERIFY(!TDesUtil::DecryptStream(&out, &in, key));
        // A rejected stream writes nothing, so the earlier content survives.
        QCOMPARE(out.data(), QByteArray("untouched"));
        bool ok = true;
        // The byte-array form reports failure through ok and returns an empty array.
        QCOMPARE(TDesUtil::Decrypt(cipher, key, &ok), QByteArray());
        QVERIFY(!ok);
    }

    void unusableDevices()
    {
        QBuffer closed, out;
        QVERIFY(out.open(QIODevice::ReadWrite));
        // An unopened device is refused in either role.
        QVERIFY(!TDesUtil::EntryptStream(&closed, &out, kKey));
        QVERIFY(!TDesUtil::DecryptStream(&out, &closed, kKey));
        QBuffer in;
        in.setData("x");
        QVERIFY(in.open(QIODevice::ReadOnly));
        QBuffer readOnly;
        QVERIFY(readOnly.open(QIODevice::ReadOnly));
        // A read-only output is refused.
        QVERIFY(!TDesUtil::EntryptStream(&in, &readOnly, kKey));
        // A null input is refused instead of being dereferenced.
        QVERIFY(!TDesUtil::EntryptStream(nullptr, &out, kKey));
    }
};

QTEST_GUILESS_MAIN(TestDesUtil)
#include "TestDesUtil.moc"
