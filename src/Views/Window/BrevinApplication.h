#pragma once

#include <QApplication>
#include <QString>

#include <exception>
#include <functional>

// The program's application object. Every event of the user-interface thread passes through
// its notify(), which is the one place where an exception that escaped an event handler,
// a timer or a callback is caught: it is handed to the exception handler (the main window
// shows it in the feedback view) and the event loop goes on.
//
//     TBrevinApplication app(argc, argv);
//     TBrevinApplication::SetOnException([](QObject *ASender, const QString &AMessage) { ... });
class TBrevinApplication : public QApplication
{
    Q_OBJECT
public:
    using TExceptionHandler = std::function<void(QObject *ASender, const QString &AMessage)>;

    TBrevinApplication(int &argc, char **argv);
    ~TBrevinApplication() override;

    bool notify(QObject *AReceiver, QEvent *AEvent) override;

    // The handler of escaped exceptions (empty: they are logged only). Process-wide; the
    // main window sets it when it is created and clears it when it is destroyed.
    static void SetOnException(TExceptionHandler AHandler);
    static TExceptionHandler OnException();

    // Hands the exception being handled (call inside a catch block) to the handler, as
    // notify() does. ASender is the object whose event raised it.
    static void HandleException(QObject *ASender, std::exception_ptr AError);

    // The message of an exception: Message() of ours, what() of a standard exception,
    // "UnKnown Error." for anything else.
    static QString MessageOf(std::exception_ptr AError);
};
