#pragma once

#include <QString>

#include <mutex>
#include <queue>

class TAbstractPrintWriter
{
public:
    virtual ~TAbstractPrintWriter() = default;
    void Print(const QString &AMessage) { DoPrint(AMessage); }
    void Println(const QString &AMessage) { Print(AMessage + QStringLiteral("\r\n")); }

protected:
    virtual void DoPrint(const QString &AMessage) = 0;
};

// Appends every text to a file at once, under a lock, opening and closing the file each time.
// A file that cannot be written loses the texts of that call; the next call tries again.
class TQueuePrintWriter : public TAbstractPrintWriter
{
public:
    explicit TQueuePrintWriter(const QString &AFilename);
    ~TQueuePrintWriter() override; // writes out anything queued

    void Flush();
    QString FileName() const { return FFilename; }

protected:
    void DoPrint(const QString &AMessage) override;

private:
    void WriteQueue(); // lock held by the caller

    std::mutex FCriticalSection;
    std::queue<QString> FQueue;
    QString FFilename;
};
