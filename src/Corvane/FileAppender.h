#pragma once

#include "Corvane/Appender.h"
#include "Corvane/PrintWriter.h"

#include <memory>

// Writes each event as one line (format text + CR LF) to a file.
class TFileAppender : public TAppender
{
public:
    explicit TFileAppender(const QString &AFilename);
    QString FileName() const { return FFilename; }

protected:
    void DoAppend(const TLoggingEvent *AEvent) override;
    virtual std::unique_ptr<TAbstractPrintWriter> CreatePrintWriter();

private:
    std::unique_ptr<TAbstractPrintWriter> FPrintWriter;
    QString FFilename;
};
