#pragma once

#include <QString>
#include <QStringList>

#include <memory>
#include <vector>

// Link extraction of a preview site: given the URL and text of one fetched resource, finds
// the URLs of the further resources that the text references. A small heuristic scanner
// tuned to what the design tool generates, not an HTML, CSS or script parser.

enum TStatus {
    tsNone,
    tsDownloading,
    tsDownloadSuccess,
    tsDownloadFail,
    tsResolved,
    tsUploading,
    tsUpLoadSuccess,
    tsUPLoadFail,
    tsOver
};

// One resource found by the extractor.
class TTask
{
public:
    TTask() = default;
    explicit TTask(const QString &AURL) : FURL(AURL) {}

    QString URL() const { return FURL; }
    void SetURL(const QString &AURL) { FURL = AURL; }
    // The task of the resource in whose text this one was found (shared by all tasks of one
    // scan; kept alive by them).
    const std::shared_ptr<TTask> &ParentSource() const { return FParentSource; }
    void SetParentSource(const std::shared_ptr<TTask> &AParent) { FParentSource = AParent; }
    TStatus Status() const { return FStatus; }
    void SetStatus(TStatus AStatus) { FStatus = AStatus; }
    bool IsFreeStatus() const { return FStatus == tsNone; }

private:
    QString FURL;
    std::shared_ptr<TTask> FParentSource;
    TStatus FStatus = tsNone;
};

using TTaskList = std::vector<std::unique_ptr<TTask>>;

class TAxureResolver
{
public:
    enum TAddMode { amRoot, amRelative };

    TAxureResolver() = default;
    explicit TAxureResolver(const QString &ARootAddress) : FRootAddress(ARootAddress) {}

    // The preview server's root without trailing "/", e.g. "http://127.0.0.1:32767".
    QString GetRootAddress() const { return FRootAddress; }
    QString RootAddress() const { return FRootAddress; }
    void SetRootAddress(const QString &ARootAddress) { FRootAddress = ARootAddress; }

    // Appends one new task per link found in AContent (the text of the resource at the
    // absolute URL), in the order found; no deduplication. A null AList does nothing.
    // Never fails on any input.
    void Resolve(const QString &URL, const QString &AContent, TTaskList *AList);

    // Convenience: the URLs that Resolve would append.
    QStringList ResolveUrls(const QString &URL, const QString &AContent);

    // The text before the (ALevels + 1)-th "/" from the end of AURL; empty when AURL has
    // fewer slashes. Level 0 is the folder of the resource.
    static QString ParentPath(const QString &AURL, int ALevels);

    // Sets Task's URL from Value relative to the URL of Task's parent ("../" climbs).
    static void ResolveRelative(TTask *Task, const QString &Value);

    // True when the lower-cased value contains one of .js .css .html .jpg .png .gif .svg.
    static bool HasKnownExtension(const QString &AValue);

private:
    enum TMethod { mNone, mIndex, mImage, mStyleSheet, mKeyword };

    void AddTask(const QString &Value, TAddMode Mode);
    void ResetScan();
    void ScanIndex(const QString &AContent);
    void ScanImages(const QString &AContent);
    void ScanKeywords(const QString &AContent, bool AStyleSheet, TAddMode AMode);

    QString FRootAddress;

    // State of one Resolve call.
    std::shared_ptr<TTask> FScanTask;
    TTaskList *FList = nullptr;
    QString FValue;
    bool FInQuote = false;
    bool FValueEnded = false;
    bool FKeywordSeen = false;
};
