#pragma once

// Small file and hash helpers of the tests.

#include <QCryptographicHash>
#include <QDirIterator>
#include <QFile>
#include <QMap>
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

// Every file below ARoots (hidden ones included, lock files left out), by path: what a test
// compares before and after a failure to show that nothing stored changed.
inline QMap<QString, QByteArray> FilesBelow(const QStringList &ARoots)
{
    QMap<QString, QByteArray> files;
    for (const QString &root : ARoots) {
        QDirIterator it(root, QDir::Files | QDir::Hidden, QDirIterator::Subdirectories);
        while (it.hasNext()) {
            const QString path = it.next();
            if (!path.endsWith(QLatin1String(".lock")))
                files.insert(path, ReadFile(path));
        }
    }
    return files;
}
