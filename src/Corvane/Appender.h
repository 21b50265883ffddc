#pragma once

#include "Corvane/LoggingFormat.h"

#include <QString>

#include <memory>
#include <vector>

class TLoggingEvent;

// Writes events somewhere.
class IAppender
{
public:
    virtual ~IAppender() = default;
    virtual void Append(const TLoggingEvent *AEvent) = 0;
    virtual QString GetName() const = 0;
    virtual void SetName(const QString &AName) = 0;
    virtual void SetFormat(const ILoggingFormatPtr &AFormat) = 0;
    virtual ILoggingFormatPtr GetFormat() const = 0;
};
using IAppenderPtr = std::shared_ptr<IAppender>;

class TAppender : public IAppender
{
public:
    void Append(const TLoggingEvent *AEvent) override { DoAppend(AEvent); }
    QString GetName() const override { return FName; }
    void SetName(const QString &AName) override { FName = AName; }
    void SetFormat(const ILoggingFormatPtr &AFormat) override { FFormat = AFormat; }
    ILoggingFormatPtr GetFormat() const override { return FFormat; }

protected:
    virtual void DoAppend(const TLoggingEvent *AEvent) = 0;

    QString FName;
    ILoggingFormatPtr FFormat;
};

// An ordered list of appenders without duplicate references.
class TAppendersCollection
{
public:
    int Count() const { return int(FItems.size()); }
    void Add(const IAppenderPtr &AAppender); // ignored when that very reference is present
    void Delete(const QString &AName);       // the first whose name matches
    void Clear();
    IAppenderPtr FindByName(const QString &AName) const; // first match or null
    IAppenderPtr GetAppender(int Index) const;
    void SetAppender(int Index, const IAppenderPtr &Value);

    // Same string, or both non-empty and equal ignoring ASCII letter case.
    static bool NamesMatch(const QString &A, const QString &B);

private:
    std::vector<IAppenderPtr> FItems;
};
