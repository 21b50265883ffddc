/*
 * Prints each logging event as one line through a queued print writer for the file: the format's
 * text, or the event's message when no format is set, or an empty line for a null event.
 */
#include "Corvane/FileAppender.h"

#include "Corvane/LoggingEvent.h"

TFileAppender::TFileAppender(const QString &AFilename) : FFilename(AFilename)
{
    // Set in the body, after FFilename is ready. The qualified call always picks this class's
    // writer, even for subclasses.
    FPrintWriter = TFileAppender::CreatePrintWriter();
}

std::unique_ptr<TAbstractPrintWriter> TFileAppender::CreatePrintWriter()
{
    return std::make_unique<TQueuePrintWriter>(FFilename);
}

void TFileAppender::DoAppend(const TLoggingEvent *AEvent)
{
    const QString text = FFormat ? FFormat->Format(AEvent) : (AEvent ? AEvent->Msg() : QString());
    FPrintWriter->Println(text);
}
