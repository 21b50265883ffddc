#include "Axure/Crawl/AxureResolver.h"

namespace
{
const QLatin1String kKnownExtensions[] = {
    QLatin1String(".js"),  QLatin1String(".css"), QLatin1String(".html"), QLatin1String(".jpg"),
    QLatin1String(".png"), QLatin1String(".gif"), QLatin1String(".svg"),
};

inline bool IsQuote(QChar c)
{
    return c == QLatin1Char('"') || c == QLatin1Char('\'');
}

inline QChar AsciiLower(QChar c)
{
    const char16_t u = c.unicode();
    return (u >= u'A' && u <= u'Z') ? QChar(char16_t(u + 32)) : c;
}

// True when the lower-cased window of AText at APos equals AKeyword (lower-case ASCII).
bool WindowIs(QStringView AText, qsizetype APos, QLatin1String AKeyword)
{
    if (APos + AKeyword.size() > AText.size())
        return false;
    for (qsizetype k = 0; k < AKeyword.size(); ++k)
        if (AsciiLower(AText[APos + k]) != QLatin1Char(AKeyword[k]))
            return false;
    return true;
}
// Case-insensitive match of a lower-case extension at APos, as the regular expression engine
// folds case: besides ASCII, LATIN SMALL LETTER LONG S matches "s".
bool ExtensionAt(QStringView AText, qsizetype APos, QLatin1String AExt)
{
    for (qsizetype k = 0; k < AExt.size(); ++k) {
        const QChar c = AText[APos + k];
        const QChar want = QLatin1Char(AExt[k]);
        if (AsciiLower(c) != want && !(want == QLatin1Char('s') && c.unicode() == 0x017F))
            return false;
    }
    return true;
}
} // namespace

bool TAxureResolver::HasKnownExtension(const QString &AValue)
{
    const QString lower = AValue.toLower();
    for (const QLatin1String &ext : kKnownExtensions)
        if (lower.contains(ext))
            return true;
    return false;
}

QString TAxureResolver::ParentPath(const QString &AURL, int ALevels)
{
    int wanted = qMax(ALevels, 0) + 1;
    for (qsizetype i = AURL.size() - 1; i >= 0; --i) {
        if (AURL[i] == QLatin1Char('/') && --wanted == 0)
            return AURL.left(i);
    }
    return QString();
}

void TAxureResolver::ResolveRelative(TTask *Task, const QString &Value)
{
    if (!Task)
        return;
    const QString parentUrl = Task->ParentSource() ? Task->ParentSource()->URL() : QString();
    // Count ".." pairs (overlapping ones separately), ignoring the last three positions.
    int ups = 0;
    const qsizetype len = Value.size();
    for (qsizetype j = 0; j + 3 < len; ++j)
        if (Value[j] == QLatin1Char('.') && Value[j + 1] == QLatin1Char('.'))
            ++ups;
    if (ups == 0) {
        Task->SetURL(ParentPath(parentUrl, 0) + QLatin1Char('/') + Value);
    } else {
        QString rest = Value;
        rest.remove(QStringLiteral("../"));
        Task->SetURL(ParentPath(parentUrl, ups) + QLatin1Char('/') + rest);
    }
}

void TAxureResolver::AddTask(const QString &Value, TAddMode Mode)
{
    // Absolute links, including links to other sites, are never followed.
    if (Value.contains(QLatin1String("http://")) || Value.contains(QLatin1String("https://")))
        return;
    auto task = std::make_unique<TTask>();
    task->SetParentSource(FScanTask);
    if (Mode == amRoot) {
        task->SetURL(FRootAddress + QLatin1Char('/') + Value);
    } else {
        ResolveRelative(task.get(), Value);
        // Climbing above the server's root stays at the root (as a browser does): without
        // this, "../../x" from a top-level page would turn into "http://x", another host.
        const QString rootSlash = FRootAddress + QLatin1Char('/');
        if (!FRootAddress.isEmpty() && FScanTask->URL().startsWith(rootSlash) &&
            !task->URL().startsWith(rootSlash)) {
            QString rest = Value;
            rest.remove(QStringLiteral("../"));
            task->SetURL(rootSlash + rest);
        }
    }
    FList->push_back(std::move(task));
}

void TAxureResolver::ResetScan()
{
    FValue.clear();
    FInQuote = false;
    FValueEnded = false;
    FKeywordSeen = false;
}

// Same results as searching left to right for the pattern [^"]+\.html (then [^"]+\.js), case
// insensitive, but in linear time: a match cannot cross a double quote, and the greedy run
// makes each quote-free stretch give at most one match, from the stretch's start to the end of
// the last ".html" that has at least one character before it.
void TAxureResolver::ScanIndex(const QString &AContent)
{
    const QStringView text(AContent);
    const qsizetype n = text.size();
    for (const QLatin1String ext : {QLatin1String(".html"), QLatin1String(".js")}) {
        qsizetype start = 0;
        while (start < n) {
            if (text[start] == QLatin1Char('"')) {
                ++start;
                continue;
            }
            qsizetype end = text.indexOf(QLatin1Char('"'), start);
            if (end < 0)
                end = n;
            for (qsizetype p = end - ext.size(); p > start; --p) {
                if (ExtensionAt(text, p, ext)) {
                    AddTask(text.mid(start, p + ext.size() - start).toString(), amRoot);
                    break;
                }
            }
            start = end;
        }
    }
}

void TAxureResolver::ScanImages(const QString &AContent)
{
    const qsizetype last = AContent.size() - 2; // 1-based positions 1 .. Length - 2
    for (qsizetype i = 0; i < last; ++i) {
        const QChar c = AContent[i];
        if (FValueEnded) {
            if (FValue.contains(QLatin1String("images/")) && HasKnownExtension(FValue))
                AddTask(FValue, amRoot);
            ResetScan();
        } else if (FInQuote) {
            if (IsQuote(c))
                FValueEnded = true;
            else
                FValue.append(c);
        } else if (IsQuote(c)) {
            FInQuote = true;
        }
    }
}

void TAxureResolver::ScanKeywords(const QString &AContent, bool AStyleSheet, TAddMode AMode)
{
    const QStringView text(AContent);
    const qsizetype length = text.size();
    // 0-based j visits 1-based positions 1 .. Length - 2; j + 1 is always inside the text.
    for (qsizetype j = 0; j + 2 < length; ++j) {
        const QChar c = text[j];
        // A: value handling.
        if (FValueEnded) {
            if (HasKnownExtension(FValue))
                AddTask(FValue, AMode);
            ResetScan();
        } else if (FInQuote) {
            if (IsQuote(c))
                ResetScan(); // an empty or broken value goes with its keyword
            else
                FValue.append(c);
        }
        // B: keyword and quote tracking, on the state A left.
        if (FKeywordSeen && !FInQuote) {
            if (IsQuote(c)) {
                FInQuote = true;
                FValue.clear();
            }
        }
        if (FKeywordSeen && FInQuote) {
            if (IsQuote(text[j + 1]))
                FValueEnded = true; // handled at the next position, the closing quote
        }
        if (!FKeywordSeen) {
            // 1-based "i < Length - n" is 0-based "j < Length - n - 1".
            if (AStyleSheet) {
                if (j < length - 3 && WindowIs(text, j, QLatin1String("url")))
                    FKeywordSeen = true;
            } else {
                if (j < length - 3 && WindowIs(text, j, QLatin1String("src")))
                    FKeywordSeen = true;
                if (j < length - 4 && WindowIs(text, j, QLatin1String("href")))
                    FKeywordSeen = true;
                if (j < length - 8 && WindowIs(text, j, QLatin1String("location")))
                    FKeywordSeen = true;
            }
        }
    }
}

void TAxureResolver::Resolve(const QString &URL, const QString &AContent, TTaskList *AList)
{
    if (!AList)
        return;
    FList = AList;
    FScanTask = std::make_shared<TTask>(URL);

    const qsizetype cut =
        qMax(URL.lastIndexOf(QLatin1Char('/')), URL.lastIndexOf(QLatin1Char(':')));
    const QString resourceName = URL.mid(cut + 1);
    const qsizetype dot = resourceName.lastIndexOf(QLatin1Char('.'));
    const QString resourceExt = dot >= 0 ? resourceName.mid(dot) : QString();
    ResetScan();

    const bool isDataJs = resourceName == QLatin1String("data.js");
    if (resourceName == QLatin1String("document.js")) {
        ScanIndex(AContent);
    } else if (isDataJs && AContent.contains(QLatin1String("images/")) &&
               (AContent.contains(QLatin1String(".jpg")) ||
                AContent.contains(QLatin1String(".svg")) ||
                AContent.contains(QLatin1String(".png")))) {
        ScanImages(AContent);
    } else if (resourceExt == QLatin1String(".css")) {
        ScanKeywords(AContent, true, amRelative);
    } else if (resourceExt == QLatin1String(".html") || resourceName == QLatin1String("init.js") ||
               isDataJs) {
        ScanKeywords(AContent, false,
                     resourceName == QLatin1String("init.js") ? amRoot : amRelative);
    }

    FScanTask->SetStatus(tsResolved);
    FScanTask.reset();
    FList = nullptr;
    ResetScan();
}

QStringList TAxureResolver::ResolveUrls(const QString &URL, const QString &AContent)
{
    TTaskList list;
    Resolve(URL, AContent, &list);
    QStringList urls;
    urls.reserve(qsizetype(list.size()));
    for (const auto &task : list)
        urls.append(task->URL());
    return urls;
}
