#include "Corvane/PrintWriter.h"

#include "Corvane/SystemUtils.h"

#include <QDir>
#include <QFile>
#include <QFileInfo>

TQueuePrintWriter::TQueuePrintWriter(const QString &AFilename) : FFilename(AFilename) {}

TQueuePrintWriter::~TQueuePrintWriter()
{
    Flush();
}

void TQueuePrintWriter::DoPrint(const QString &AMessage)
{
    std::lock_guard<std::mutex> lock(FCriticalSection);
    FQueue.push(AMessage);
    WriteQueue();
}

void TQueuePrintWriter::Flush()
{
    std::lock_guard<std::mutex> lock(FCriticalSection);
    WriteQueue();
}

void TQueuePrintWriter::WriteQueue()
{
    if (FQueue.empty())
        return;
    // Any failure (no folder, no permission, a folder in the file's place) drops what is
    // queued: logging never fails its caller, and the next call starts over.
    bool ok = true;
    const bool created = !QFileInfo::exists(FFilename);
    if (created) {
        const QString dir = QFileInfo(FFilename).absolutePath();
        ok = QDir().mkpath(dir);
        KeepPrivate(dir);
    }
    QFile file(FFilename);
    if (ok)
        ok = file.open(QIODevice::WriteOnly | QIODevice::Append);
    // The log names files, prototypes and accounts: for its user only.
    if (ok && created)
        KeepPrivate(FFilename);
    while (ok && !FQueue.empty()) {
        // The system's 8-bit encoding; characters it cannot represent become its default.
        const QByteArray bytes = FQueue.front().toLocal8Bit();
        FQueue.pop();
        ok = file.write(bytes) == bytes.size() && file.flush();
    }
    file.close();
    std::queue<QString>().swap(FQueue);
}
