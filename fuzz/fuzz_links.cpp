// Feeds arbitrary text to the link extractor as each kind of resource it knows.
// The first byte picks the resource; the rest is its body (UTF-8).
// Beyond not crashing: every link stays on the preview server, and the index scan of
// document.js finds what the plain regular expressions [^"]+\.html and [^"]+\.js find.
#include "Axure/Crawl/AxureResolver.h"

#include <QRegularExpression>

#include <cstdint>
#include <cstdio>
#include <cstdlib>

extern "C" int LLVMFuzzerTestOneInput(const uint8_t *data, size_t size)
{
    static const char *const kResources[] = {
        "data/document.js",
        "files/p/data.js",
        "files/p/styles.css",
        "page_1.html",
        "resources/scripts/player/init.js",
        "start.html?x=1",
        "a.CSS",
        "resources/x.js",
    };
    if (size == 0)
        return 0;
    const QString root = QStringLiteral("http://127.0.0.1:32767");
    const QString url = root + QLatin1Char('/') + QString::fromLatin1(kResources[data[0] % 8]);
    const QString content =
        QString::fromUtf8(reinterpret_cast<const char *>(data + 1), qsizetype(size - 1));

    TAxureResolver resolver(root);
    TTaskList list;
    resolver.Resolve(url, content, &list);
    for (const auto &task : list) {
        if (!task->URL().startsWith(root + QLatin1Char('/')) ||
            task->ParentSource()->URL() != url) {
            std::fprintf(stderr, "link leaves the server: %s\n", task->URL().toUtf8().constData());
            std::abort();
        }
    }
    if (data[0] % 8 == 0 && content.size() <= 8192) {
        QStringList expected;
        for (const char *pattern : {"[^\"]+\\.html", "[^\"]+\\.js"}) {
            const QRegularExpression re(QString::fromLatin1(pattern),
                                        QRegularExpression::CaseInsensitiveOption |
                                            QRegularExpression::DotMatchesEverythingOption);
            for (auto it = re.globalMatch(content); it.hasNext();) {
                const QString value = it.next().captured(0);
                if (!value.contains(QLatin1String("http://")) &&
                    !value.contains(QLatin1String("https://")))
                    expected.append(root + QLatin1Char('/') + value);
            }
        }
        QStringList found;
        for (const auto &task : list)
            found.append(task->URL());
        if (found != expected) {
            std::fprintf(stderr, "index scan differs: %d links, expected %d\n", int(found.size()),
                         int(expected.size()));
            std::abort();
        }
    }
    return 0;
}
