#pragma once

// Runs the headless publisher (brevin-publish) as a child process for the tests.

#include <nlohmann/json.hpp>

#include <QByteArray>
#include <QMap>
#include <QString>
#include <QStringList>

#include <functional>

struct TCliRun {
    static constexpr int NotStarted = -1;
    static constexpr int Crashed = -2;
    static constexpr int Hung = -3;

    int Code = NotStarted; // the exit code, or one of the three above
    QByteArray Out;
    QByteArray Err;

    QString OutText() const { return QString::fromUtf8(Out); }
    QString ErrText() const { return QString::fromUtf8(Err); }
    // The one JSON object of --json: the whole standard output on one line (null otherwise).
    nlohmann::ordered_json Object() const;
    // Exit code and both outputs, for failure messages.
    QString Describe() const;
};

struct TCliRunOptions {
    // Added to the environment, which has no BREVIN_ variable of the test's own; a null value
    // removes the variable.
    QMap<QString, QString> Environment;
    QByteArray Input; // written to standard input, which is then closed
    // Runs in the child before the program starts (only async-signal-safe calls; Unix only).
    std::function<void()> ChildSetup;
    int TimeoutMSec = 180000; // then the process is killed and the run counts as hung
    QString Program;          // another brevin-publish to run (empty: the build's own)
};

TCliRun RunPublishCli(const QStringList &AArguments, const TCliRunOptions &AOptions);
