/*
 * Formats one logging event as a single line of text.
 */
#include "Corvane/LoggingFormat.h"

#include "Corvane/Level.h"
#include "Corvane/LoggingEvent.h"

QString TNormalFileFormat::Format(const TLoggingEvent *AEvent)
{
    if (!AEvent)
        return QString();
    QString text;
    // A PID of zero means no process tag, so no prefix is written.
    if (AEvent->PID() != 0)
        text += QString::number(AEvent->PID()) + QLatin1Char(' ');
    text += AEvent->StartTime().toString(QStringLiteral("yyyy-MM-dd HH:mm:ss"));
    text += QLatin1Char(' ');
    // A null level leaves the name out, giving "yyyy-MM-dd HH:mm:ss : message".
    if (AEvent->Level())
        text += AEvent->Level()->ToString();
    text += QStringLiteral(": ");
    text += AEvent->Msg();
    return text;
}
