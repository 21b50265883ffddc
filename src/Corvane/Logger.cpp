#include "Corvane/Logger.h"

#include "Corvane/AppPaths.h"
#include "Corvane/Clock.h"
#include "Corvane/FileAppender.h"
#include "Corvane/SystemUtils.h"

#include <QMetaObject>

#include <memory>
#include <mutex>
#include <utility>
#include <vector>

namespace
{
// Module state: the registry of loggers (creation order, names compared ignoring case),
// which owns them; the process tag written before every line when not 0.
struct TLoggerModule {
    std::mutex Lock; // guards the registry during concurrent first use
    std::vector<std::pair<QString, std::unique_ptr<TLogger>>> Registry;
    int32_t ProcessTag = 0;

    TLoggerModule()
    {
        // The levels must outlive the loggers: create them first so they are destroyed last.
        TLevel::All();
    }
};

TLoggerModule &Module()
{
    static TLoggerModule module;
    return module;
}
} // namespace

TLogger::TLogger(const QString &AName) : FLevel(TLevel::All()), FName(AName)
{
    AssertTrue(!AName.isEmpty(), QStringLiteral("TLogger: empty logger name"));
}

TLogger *TLogger::GetInstance()
{
    return GetInstance(QStringLiteral("ROOT"));
}

TLogger *TLogger::GetInstance(const QMetaObject *AClass)
{
    return GetInstance(AClass ? QString::fromLatin1(AClass->className()) : QString());
}

TLogger *TLogger::GetInstance(const QString &AName)
{
    TLoggerModule &m = Module();
    std::lock_guard<std::mutex> lock(m.Lock);
    for (auto &entry : m.Registry)
        if (entry.first.compare(AName, Qt::CaseInsensitive) == 0)
            return entry.second.get();

    auto logger = std::make_unique<TLogger>(AName);
    // The date is taken once: a run past midnight keeps its start day's file.
    const QString date = TClock::Now().date().toString(QStringLiteral("yyyy-MM-dd"));
    const QString fileName = AName == QLatin1String("ROOT")
                                 ? date + QStringLiteral(".log")
                                 : AName + QLatin1Char('-') + date + QStringLiteral(".log");
    auto appender = std::make_shared<TFileAppender>(GetLogDir() + PathDelim() + fileName);
    appender->SetName(fileName);
    appender->SetFormat(std::make_shared<TNormalFileFormat>());
    logger->AddAppender(appender);

    TLogger *result = logger.get();
    m.Registry.emplace_back(AName, std::move(logger));
    return result;
}

void TLogger::AddAppender(const IAppenderPtr &AAppender)
{
    FAppenders.Add(AAppender);
}
void TLogger::RemoveAppender(const QString &AName)
{
    FAppenders.Delete(AName);
}
void TLogger::RemoveAllAppenders()
{
    FAppenders.Clear();
}
IAppenderPtr TLogger::GetAppender(const QString &AName) const
{
    return FAppenders.FindByName(AName);
}

void TLogger::Log(const TLoggingEvent *AEvent)
{
    AssertTrue(AEvent != nullptr, QStringLiteral("TLogger.Log: null event"));
    if (!AEvent->Level() || !AEvent->Level()->IsGreaterOrEqual(FLevel))
        return;
    const int count = FAppenders.Count();
    for (int i = 0; i < count; ++i)
        FAppenders.GetAppender(i)->Append(AEvent);
}

void TLogger::Log(const TLevel *ALevel, const QString &AMessage)
{
    TLoggingEvent event(ALevel, AMessage);
    event.SetPID(Module().ProcessTag);
    Log(&event);
}
