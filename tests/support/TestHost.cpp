/*
 * Forwards process control to a native test host over HTTP, posting a JSON request to the address
 * in BREVIN_TEST_HOST and reading a JSON object back. Call turns a missing answer or an answer
 * that is not an object into an object with an "error" text, so Start, Run and the others only
 * look for that key. Start hands back an id that Stop and IsRunning take later, and neither sends
 * ids at or below zero. UnderWine does not use the host at all; it answers from the loaded ntdll.
 */
#include "TestHost.h"

#include <httplib.h>
#include <nlohmann/json.hpp>

#include <QUrl>

#ifdef Q_OS_WIN
#include <windows.h>
#endif

namespace
{

using Json = nlohmann::json;

// An address without a port falls back to 80. The read timeout is the caller's, so Run can wait
// longer than the default of 60 s.
Json Call(const char *APath, const Json &ARequest, int ATimeoutSec = 60)
{
    const QUrl address(qEnvironmentVariable("BREVIN_TEST_HOST"));
    httplib::Client client(address.host().toStdString(), address.port(80));
    client.set_connection_timeout(5);
    client.set_read_timeout(ATimeoutSec);
    const httplib::Result result = client.Post(APath, ARequest.dump(), "application/json");
    if (!result)
        return Json{
            {"error", "the test host does not answer at " + address.toString().toStdString()}};
    // Parsing with exceptions off yields a discarded value for text that is not JSON. That value
    // is not an object, so it ends in the error branch with the raw body.
    Json answer = Json::parse(result->body, nullptr, false);
    return answer.is_object() ? answer : Json{{"error", "the test host answered " + result->body}};
}

Json ArgumentList(const QStringList &AArguments)
{
    Json list = Json::array();
    for (const QString &arg : AArguments)
        list.push_back(arg.toStdString());
    return list;
}

QString ErrorOf(const Json &AAnswer)
{
    return QString::fromStdString(AAnswer.value("error", std::string()));
}

} // namespace

bool TTestHost::Enabled()
{
    return !qEnvironmentVariableIsEmpty("BREVIN_TEST_HOST");
}

bool TTestHost::UnderWine()
{
#ifdef Q_OS_WIN
    // The lookup runs once per process, and the static keeps its result for later calls.
    static const bool wine = [] {
        const HMODULE ntdll = ::GetModuleHandleW(L"ntdll.dll");
        return ntdll && ::GetProcAddress(ntdll, "wine_get_version") != nullptr;
    }();
    return wine;
#else
    return false;
#endif
}

int TTestHost::Start(const QString &AProgram, const QStringList &AArguments, QString *AFirstLine,
                     QString *AError)
{
    const Json answer =
        Call("/start", {{"program", AProgram.toStdString()}, {"args", ArgumentList(AArguments)}});
    if (answer.contains("error")) {
        if (AError)
            *AError = ErrorOf(answer);
        return 0;
    }
    if (AFirstLine)
        *AFirstLine = QString::fromStdString(answer.value("line", std::string()));
    // An answer without "id" yields 0, the failure value.
    return answer.value("id", 0);
}

void TTestHost::Stop(int AId)
{
    if (AId > 0)
        Call("/stop", {{"id", AId}});
}

bool TTestHost::IsRunning(int AId)
{
    return AId > 0 && Call("/state", {{"id", AId}}).value("running", false);
}

int TTestHost::Run(const QString &AProgram, const QStringList &AArguments, int ATimeoutMSec,
                   QByteArray *AOutput)
{
    // The host gets the timeout in seconds as a fraction, so 2500 ms becomes 2.5. The HTTP read
    // timeout is the whole seconds plus 30, so 2500 ms becomes 32 s, which lets the host report a
    // timed-out program before the client gives up.
    const Json answer = Call("/run",
                             {{"program", AProgram.toStdString()},
                              {"args", ArgumentList(AArguments)},
                              {"timeout", ATimeoutMSec / 1000.0}},
                             ATimeoutMSec / 1000 + 30);
    if (AOutput)
        *AOutput = answer.contains("error")
                       ? ErrorOf(answer).toUtf8()
                       : QByteArray::fromStdString(answer.value("output", std::string()));
    // Both a host error and an answer without "code" give -1.
    return answer.contains("error") ? -1 : answer.value("code", -1);
}
