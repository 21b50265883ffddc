#pragma once

// Small file and hash helpers of the tests.

#include <QCryptographicHash>
#include <QFile>
#include <QString>

// The bytes of a file; empty when it cannot be read.
inline QByteArray ReadFile(const QString &APath)
{
    QFile file(APath);
    return file.open(QIODevice::ReadOnly) ? file.readAll() : QByteArray();
}

// The MD5 of AData as upper-case hex, as pages and packages are hashed.
inline QString Md5Hex(const QByteArray &AData)
{
    return QString::fromLatin1(
        QCryptographicHash::hash(AData, QCryptographicHash::Md5).toHex().toUpper());
}
