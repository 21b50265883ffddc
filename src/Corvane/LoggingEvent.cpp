/*
 * Builds logging events that record a level, a message, an optional exception and the time of
 * construction.
 */
#include "Corvane/LoggingEvent.h"

#include "Corvane/Clock.h"
#include "Corvane/Logger.h"

// Delegates with a null exception, so both constructors stamp the time the same way.
TLoggingEvent::TLoggingEvent(const TLevel *ALevel, const QString &AMessage)
    : TLoggingEvent(ALevel, AMessage, nullptr)
{
}

TLoggingEvent::TLoggingEvent(const TLevel *ALevel, const QString &AMessage,
                             const std::exception *AEx)
    : FLevel(ALevel), FMessage(AMessage), FStartTime(TClock::Now()), FException(AEx)
{
}
