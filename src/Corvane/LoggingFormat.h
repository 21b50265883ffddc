#pragma once

#include <QString>

#include <memory>

class TLoggingEvent;

// Turns an event into text.
class ILoggingFormat
{
public:
    virtual ~ILoggingFormat() = default;
    virtual QString Format(const TLoggingEvent *AEvent) = 0;
    virtual QString GetHeader() = 0;
    virtual QString GetFooter() = 0;
};
using ILoggingFormatPtr = std::shared_ptr<ILoggingFormat>;

class TLoggingFormat : public ILoggingFormat
{
public:
    QString Format(const TLoggingEvent *AEvent) override = 0;
    QString GetHeader() override { return QString(); }
    QString GetFooter() override { return QString(); }
};

// "[PID ]yyyy-MM-dd HH:mm:ss Level: message"; a null event gives "".
class TNormalFileFormat : public TLoggingFormat
{
public:
    QString Format(const TLoggingEvent *AEvent) override;
};
