#pragma once

#include <QProcessEnvironment>
#include <QString>
#include <QStringList>

class TProperties;

// Deployment values of the Brevin service: the origins of the two public services, their
// mailboxes, the browser sign-in (Lark) origin and application identifier, the signing
// secret and, optionally, the address of a private deployment.
//
// Compiled defaults point at brevin-standin on the loopback address, so the program works
// out of the box against a local stand-in; a release replaces them with the deployment it
// was built with (TBrevinDeployment). Two sources override them, later ones winning:
//   1. the file "service.property" in the application-data "config" folder (key=value lines);
//   2. environment variables: "BREVIN_" followed by the key in upper case with "." as "_"
//      (cn.api -> BREVIN_CN_API, sign.secret -> BREVIN_SIGN_SECRET, api -> BREVIN_API).
// An empty value counts as not given. Origins are scheme, host and optional port; a trailing
// "/" is dropped.
struct TBrevinServiceConfig {
    // The origins and mailbox of one public service.
    struct TServiceOrigins {
        QString Api;     // API origin; the API base is this + "/v1/"
        QString Web;     // web application
        QString Site;    // product site
        QString Account; // account site (sign-up, forgotten password)
        QString Help;    // help site
        QString Mail;    // mailbox shown for support
    };

    TServiceOrigins Chinese;
    TServiceOrigins International;
    QString LarkOrigin; // origin of the browser sign-in (Lark) page
    QString LarkAppID;  // application identifier at the browser sign-in
    // 40-character signing secret in clear; empty: the one built into the request signing
    QString SignSecret;
    QString PrivateApi; // address of a private deployment; empty: the public service

    // The origin every compiled default uses.
    static QString DefaultOrigin();
    // The port of DefaultOrigin (where brevin-standin is expected when nothing is configured).
    static constexpr int DefaultPort = 27800;
    // Length of a valid signing secret.
    static constexpr int SignSecretLength = 40;

    // The compiled defaults: the stand-in's, overridden by the build's deployment.
    static TBrevinServiceConfig Defaults();
    // Defaults, then the configuration file, then the process environment.
    static TBrevinServiceConfig Load();
    // Path of the configuration file: GetConfigDir() + "service.property".
    static QString FileName();
    // Every key understood in the file, in documentation order.
    static QStringList Keys();
    // The environment variable of a key ("cn.api" -> "BREVIN_CN_API").
    static QString EnvironmentName(const QString &AKey);

    // Overrides the values whose keys the properties hold (unknown keys are ignored).
    void Apply(const TProperties &AProperties);
    // Overrides the values whose variables the environment holds.
    void Apply(const QProcessEnvironment &AEnvironment);

    // Value of one key (empty for an unknown key) and setting it (ignored for an unknown key
    // or an empty value).
    QString Value(const QString &AKey) const;
    void SetValue(const QString &AKey, const QString &AValue);
};
