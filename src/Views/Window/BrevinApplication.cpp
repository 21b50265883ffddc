/*
 * Catches every exception that escapes an event's delivery in notify() and passes its message to a
 * process-wide handler. When no handler is set, the message is only logged. The handler lives in a
 * function-local static shared by SetOnException, OnException and HandleException.
 */
#include "Views/Window/BrevinApplication.h"

#include "Corvane/Error.h"
#include "Corvane/Logger.h"

namespace
{
TBrevinApplication::TExceptionHandler &Handler()
{
    // Created on first use and empty until SetOnException sets it.
    static TBrevinApplication::TExceptionHandler handler;
    return handler;
}
} // namespace

TBrevinApplication::TBrevinApplication(int &argc, char **argv) : QApplication(argc, argv) {}

TBrevinApplication::~TBrevinApplication() = default;

bool TBrevinApplication::notify(QObject *AReceiver, QEvent *AEvent)
{
    try {
        return QApplication::notify(AReceiver, AEvent);
    } catch (...) {
        HandleException(AReceiver, std::current_exception());
    }
    // After a caught exception the event counts as not handled and the loop goes on.
    return false;
}

void TBrevinApplication::SetOnException(TExceptionHandler AHandler)
{
    Handler() = std::move(AHandler);
}

TBrevinApplication::TExceptionHandler TBrevinApplication::OnException()
{
    return Handler();
}

QString TBrevinApplication::MessageOf(std::exception_ptr AError)
{
    try {
        // A null exception_ptr skips the rethrow and yields the fallback text, as do exceptions
        // not derived from std::exception.
        if (AError)
            std::rethrow_exception(AError);
    } catch (const std::exception &e) {
        return ExceptionMessage(e);
    } catch (...) {
    }
    return QStringLiteral("UnKnown Error.");
}

void TBrevinApplication::HandleException(QObject *ASender, std::exception_ptr AError)
{
    const QString message = MessageOf(AError);
    // A copy: the handler may replace itself.
    const TExceptionHandler handler = Handler();
    if (!handler) {
        TLogger::GetInstance()->Error(QStringLiteral("TBrevinApplication.notify ") + message);
        return;
    }
    try {
        // An exception from the handler is caught and logged with both messages, so it never
        // leaves notify().
        handler(ASender, message);
    } catch (...) {
        // The handler itself failed: nothing is left to show it with.
        TLogger::GetInstance()->Error(QStringLiteral("TBrevinApplication.HandleException ") +
                                      message + QStringLiteral(" (the handler failed: ") +
                                      MessageOf(std::current_exception()) + QLatin1Char(')'));
    }
}
