#pragma once

#include "Corvane/Appender.h"
#include "Corvane/Level.h"
#include "Corvane/LoggingEvent.h"

#include <QDateTime>
#include <QString>

#include <functional>

struct QMetaObject;

// A named logger with a level threshold and appenders. The program uses the root logger:
//     TLogger::GetInstance()->Info("application start.");
// which writes "<log folder>/yyyy-MM-dd.log" (log folder: GetLogDir()).
// Info/Error/... may be called from any thread; lines never interleave.
class TLogger
{
public:
    // The root logger, GetInstance("ROOT").
    static TLogger *GetInstance();
    // The logger of that name (compared ignoring case), created at first request with a file
    // appender on "<name>-yyyy-MM-dd.log" ("yyyy-MM-dd.log" for exactly "ROOT").
    static TLogger *GetInstance(const QString &AName);
    // GetInstance with the class's name.
    static TLogger *GetInstance(const QMetaObject *AClass);

    QString GetName() const { return FName; }
    const TLevel *GetLevel() const { return FLevel; }
    void SetLevel(const TLevel *ALevel) { FLevel = ALevel; }

    void AddAppender(const IAppenderPtr &AAppender);
    void RemoveAppender(const QString &AName);
    void RemoveAllAppenders();
    IAppenderPtr GetAppender(const QString &AName) const;
    TAppendersCollection &GetAllAppenders() { return FAppenders; }

    void Log(const TLoggingEvent *AEvent); // asserts a non-null event
    void Log(const TLevel *ALevel, const QString &AMessage);

    void Fatal(const QString &AMessage) { Log(TLevel::Fatal(), AMessage); }
    void Error(const QString &AMessage) { Log(TLevel::Error(), AMessage); }
    void Warn(const QString &AMessage) { Log(TLevel::Warn(), AMessage); }
    void Info(const QString &AMessage) { Log(TLevel::Info(), AMessage); }
    void Debug(const QString &AMessage) { Log(TLevel::Debug(), AMessage); }
    void Trace(const QString &AMessage) { Log(TLevel::Trace(), AMessage); }

    explicit TLogger(const QString &AName); // use GetInstance

private:
    TAppendersCollection FAppenders;
    const TLevel *FLevel;
    QString FName;
};
