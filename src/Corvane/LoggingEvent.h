#pragma once

#include <QDateTime>
#include <QString>

#include <cstdint>
#include <exception>

class TLevel;

// One logged occurrence. The time stamp is taken when the event is constructed.
class TLoggingEvent
{
public:
    TLoggingEvent(const TLevel *ALevel, const QString &AMessage);
    TLoggingEvent(const TLevel *ALevel, const QString &AMessage, const std::exception *AEx);

    const TLevel *Level() const { return FLevel; }
    QString Msg() const { return FMessage; }
    QDateTime StartTime() const { return FStartTime; }
    const std::exception *E() const { return FException; }
    int32_t PID() const { return FPID; }
    void SetPID(int32_t APID) { FPID = APID; }

private:
    const TLevel *FLevel; // shared instance, not owned
    QString FMessage;
    QDateTime FStartTime;
    const std::exception *FException; // not owned, may be null
    int32_t FPID = 0;
};
