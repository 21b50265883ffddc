#pragma once

#include "Corvane/CancelToken.h"

#include <QObject>
#include <QString>

#include <functional>

class QTimer;

// Watches the chosen Axure preview: probes its "data/document.js" on a thread of its own
// and reports every result on the user-interface thread, which waits for the handler. After
// each probe the timer is armed again, so probes follow each other about every three seconds
// plus the time of one request, until Stop.
//
//     listener->SetURL("http://127.0.0.1:32767/data/document.js");
//     listener->SetOnAxurePreviewState([](bool AIsPreview) { ... });
//     listener->Start();      // one probe now, then one per period
//     listener->SetEnable(false);   // pause (a running probe still re-arms when it ends)
//     listener->Stop();       // final; required before destruction
//
// Publishing on save: with SetFingerprinting(true), a probe that found the preview also reads
// its fingerprint (the page client hash of its pages, ReadFingerprint) and reports it after
// the state through OnPreviewFingerprint (empty when the preview cannot be read).
class TAxurePreviewListener : public QObject
{
    Q_OBJECT
public:
    using TOnAxurePreviewState = std::function<void(bool AIsPreview)>;
    // True when AURL answered with success; must not raise.
    using TProbeProc = std::function<bool(const QString &AURL)>;
    // The fingerprint of the preview at ARoot, empty when it cannot be read; must not raise.
    using TFingerprintProc = std::function<QString(const QString &ARoot)>;
    using TOnPreviewFingerprint = std::function<void(const QString &AFingerprint)>;

    static constexpr int DefaultInterval = 3000;

    explicit TAxurePreviewListener(QObject *AOwner = nullptr);
    ~TAxurePreviewListener() override; // Stop must have been called

    QString URL() const { return FURL; }
    void SetURL(const QString &AURL) { FURL = AURL; }
    TOnAxurePreviewState OnAxurePreviewState() const { return FOnAxurePreviewState; }
    void SetOnAxurePreviewState(TOnAxurePreviewState AProc)
    {
        FOnAxurePreviewState = std::move(AProc);
    }
    bool IsPreviewState() const { return FIsPreviewState; }
    bool Enable() const { return FEnable; }
    void SetEnable(bool Value);
    bool IsRunning() const { return FIsRunning; }

    // Starts one probe now; raises EException "UnKnown Error." after Stop.
    void Start();
    // Stops the probing for good; a probe still running reports nothing.
    void Stop();

    // The pause between the end of one probe and the start of the next (3000 ms).
    int Interval() const;
    void SetInterval(int AMSec);
    // The probe (default: ProbeURL).
    void SetProbeProc(TProbeProc AProbe) { FProbe = std::move(AProbe); }
    bool TimerActive() const;

    // The default probe: a download of AURL that fails on an HTTP error status too; the
    // body is not kept.
    static bool ProbeURL(const QString &AURL);

    // ---- Fingerprints (publishing on save) ----
    bool Fingerprinting() const { return FFingerprinting; }
    // Takes effect from the next probe on.
    void SetFingerprinting(bool AOn) { FFingerprinting = AOn; }
    TOnPreviewFingerprint OnPreviewFingerprint() const { return FOnPreviewFingerprint; }
    void SetOnPreviewFingerprint(TOnPreviewFingerprint AProc)
    {
        FOnPreviewFingerprint = std::move(AProc);
    }
    // The fingerprint reader (default: ReadFingerprint with the default time-out).
    void SetFingerprintProc(TFingerprintProc AProc) { FFingerprintProc = std::move(AProc); }
    // The page client hash of the preview at ARoot ("http://127.0.0.1:32767"): its start
    // page, its index and every page's HTML and data file, without time stamps, as a publish
    // computes it; read with a cache of its own, so the prototype cache and the capture of a
    // publish stay untouched. Empty, with the cause in AError, when the preview cannot be
    // read. Any thread. ACancel ends the read early (empty, cause "cancelled").
    static QString ReadFingerprint(const QString &ARoot, int AFetchTimeoutMSec,
                                   QString *AError = nullptr,
                                   const TCancelToken &ACancel = TCancelToken());
    // The preview root of a probed address: FURL without "/data/document.js".
    static QString RootOf(const QString &AURL);

private:
    void OnTimer();
    void StartProbe();
    void ProbeDone(bool AIsPreview, bool AFingerprinted, const QString &AFingerprint);

    QString FURL;
    QTimer *FTimer;
    bool FIsQuit = false;
    TOnAxurePreviewState FOnAxurePreviewState;
    bool FIsPreviewState = false;
    bool FEnable = false;
    bool FIsRunning = false;
    TProbeProc FProbe;
    bool FFingerprinting = false;
    TFingerprintProc FFingerprintProc;
    TOnPreviewFingerprint FOnPreviewFingerprint;
};
