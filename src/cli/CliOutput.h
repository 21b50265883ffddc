#pragma once

#include <QString>

#include <optional>

#include <nlohmann/json.hpp>

// What kind of failure ended a command: the "kind" of the JSON error.
enum class TCliErrorKind {
    Usage,   // the command line is wrong (exit code 2)
    Network, // the service cannot be reached: refused, name not found, reset, time-out
    Tls,     // the TLS handshake with the service failed (a certificate that is not trusted)
    Auth,    // the service refused the credentials or the token
    Service, // the service refused otherwise, answered an error status or garbage
    Preview, // the preview cannot be read
    Local    // files and folders here
};

// "usage", "network", "tls", "auth", "service", "preview", "local".
QString CliErrorKindName(TCliErrorKind AKind);

// A failure as the command reports it. Code is the service's code of a refusal, HttpStatus
// the status of an error answer (0: none).
struct TCliError {
    TCliErrorKind Kind = TCliErrorKind::Local;
    QString Message;
    std::optional<int> Code;
    int HttpStatus = 0;
};

// What brevin-publish prints.
//
// Text mode: results as lines on standard output, notes and errors on standard error, and the
// progress of long work on standard error (a bar redrawn in place on a terminal, plain lines
// otherwise). JSON mode: exactly one JSON object on standard output, {"ok": true, ...} or
// {"ok": false, "error": {"kind": KIND, "message": "...", "code": N, "status": N}, ...} ("code"
// and "status" only when the service gave them); no progress and no result lines; an error's
// message also goes to standard error.
class TCliOutput
{
public:
    using Json = nlohmann::ordered_json;

    enum TExitCode { ecSuccess = 0, ecFailure = 1, ecUsage = 2 };

    explicit TCliOutput(bool AJson);
    ~TCliOutput();
    TCliOutput(const TCliOutput &) = delete;
    TCliOutput &operator=(const TCliOutput &) = delete;

    bool IsJson() const { return FJson; }

    // A result line on standard output (text mode only).
    void Line(const QString &AText);
    // A note on standard error (text mode only).
    void Note(const QString &AText);

    // Progress of a stage ("stage_checking", "stage_resource", "stage_upload",
    // "stage_polling"); APercent is the poll count for "stage_polling". AMessage is the
    // worker's detail (a page name while checking), may be empty.
    void Progress(const QString &AStage, int APercent, const QString &AMessage);
    // Ends an open progress bar line.
    void EndProgress();

    // A message on standard error in both modes: "brevin-publish: " and AText.
    void Error(const QString &AText);
    // One JSON object on a line of its own on standard output (JSON mode only): for commands
    // that report a stream of events rather than one result.
    void JsonLine(const Json &AObject);

    // Prints the success object (JSON mode: {"ok": true} followed by AResult's members).
    // Returns ecSuccess.
    int Succeed(const Json &AResult = Json::object());
    // Prints the error: "brevin-publish: <message>" on standard error, and in JSON mode the
    // error object with the members of AExtra after it. Returns ecFailure.
    int Fail(const TCliError &AError, const Json &AExtra = Json::object());
    // The same for wrong usage, with a hint to --help. Returns ecUsage.
    int UsageError(const QString &AMessage);

    // Human texts of the stages.
    static QString StageText(const QString &AStage);

private:
    void PrintJson(const Json &AObject);
    void WriteErr(const QString &AText);

    bool FJson;
    bool FPrinted = false;  // the one JSON object is out
    bool FTerminal = false; // standard error is a terminal
    bool FBarOpen = false;  // a bar line waits for its line end
    QString FStage;         // stage of the last progress report
    int FLastStep = -1;     // last quarter printed in plain mode
    int FLastWaiting = -1;  // seconds of the last waiting line printed in plain mode
};
