/*
 * Tests a resolver that reads the text of one file of an exported Axure preview site and returns
 * the links in it as absolute URLs under a root address. Rows of inline content go through
 * ResolveUrls and cover four methods: an index method for document.js, an image method for
 * data.js, a keyword method for pages and init.js, and url() values in style sheets. Other tests
 * cover Resolve appending tasks to a caller's list, ParentPath and ResolveRelative. The fixture
 * tests run the same resolver over files of two real exported sites and check counts, order and
 * chosen members of the result.
 */
#include "Axure/Crawl/AxureResolver.h"
#include "support/TestPaths.h"

#include <QFile>
#include <QTest>

namespace
{
// Every resolver here is given R as its root, and expected URLs are built by appending to it. No
// server is started in this file, so the port only has to match itself.
const QString R = QStringLiteral("http://127.0.0.1:32767");

// Returns an empty string when the file cannot be opened, so ResolveFixture then resolves empty
// content instead of failing at this point.
QString ReadFixture(const QString &path)
{
    QFile f(TestPaths::fixture(path));
    if (!f.open(QIODevice::ReadOnly))
        return QString();
    // Decoded as UTF-8 because page and folder names in the sites contain non-ASCII text, such as
    // 首页, and those names appear in the links.
    return QString::fromUtf8(f.readAll());
}

// The links found in a fixture file served at R + "/" + its path below the site folder.
QStringList ResolveFixture(const QString &site, const QString &path)
{
    TAxureResolver resolver(R);
    return resolver.ResolveUrls(R + QLatin1Char('/') + path,
                                ReadFixture(site + QLatin1Char('/') + path));
}
} // namespace

class TestAxureResolver : public QObject
{
    Q_OBJECT
private slots:
    // Each row gives the URL the content is served at, the content itself and the exact list
    // ResolveUrls must return. QCOMPARE on QStringList checks both order and duplicates.
    void resolve_data()
    {
        QTest::addColumn<QString>("url");
        QTest::addColumn<QString>("content");
        QTest::addColumn<QStringList>("expected");
        const QString page = R + QStringLiteral("/page_1.html");
        const QString dataJs = R + QStringLiteral("/files/page_1/data.js");
        const QString css = R + QStringLiteral("/files/page_1/styles.css");

        // Index method: every non-quote run ending in .html, then in .js, from the root.
        QTest::newRow("document.js")
            << R + QStringLiteral("/data/document.js")
            << QStringLiteral("_(\"files/page_1/data.js\",\"page_1.html\",\"/p.HTML\");")
            << QStringList{R + "/page_1.html", R + "//p.HTML", R + "/files/page_1/data.js"};
        // Image method: quoted values with "images/" and a known extension, from the root.
        QTest::newRow("data.js images")
            << dataJs
            << QStringLiteral("x({\"u1\":\"images/page_1/u12.png\",\"s\":\"resources/a.js\","
                              "src:\"b.js\",\"g\":'images/p/u3.gif'});")
            << QStringList{R + "/images/page_1/u12.png", R + "/images/p/u3.gif"};
        // The image method takes a value only when its closing quote is at least fourth from the
        // end. Here "});" follows the quote, so it counts. In the next row only "})" follows, so
        // nothing is found.
        QTest::newRow("image closing quote 4th from end")
            << dataJs << QStringLiteral("x\"images/a.png\"});") << QStringList{R + "/images/a.png"};
        QTest::newRow("image closing quote 3rd from end")
            << dataJs << QStringLiteral("x\"images/a.png\"})") << QStringList{};
        // data.js that does not qualify for the image method: keyword method, relative.
        QTest::newRow("data.js no images/")
            << dataJs << QStringLiteral("a src=\"../../resources/a.js\" b")
            << QStringList{R + "/resources/a.js"};
        // Containing "images/" does not by itself select the image method. With only a .gif image,
        // the keyword method runs instead: b.js resolves against the data.js folder and the gif is
        // not listed.
        QTest::newRow("data.js images/ but gif only")
            << dataJs << QStringLiteral("\"images/a.gif\" src=\"b.js\" x")
            << QStringList{R + "/files/page_1/b.js"};
        // Keyword method in pages.
        QTest::newRow("page src")
            << page
            << QStringLiteral("<script src=\"resources/scripts/axure/axQuery.js\"></script>")
            << QStringList{R + "/resources/scripts/axure/axQuery.js"};
        // Keywords match regardless of case (HREF) and also inside a longer word (data-src).
        // Values may be single-quoted.
        QTest::newRow("page href, single quotes, inside a word")
            << page << QStringLiteral("<link HREF='a.css'><img data-src='i/b.png'> x")
            << QStringList{R + "/a.css", R + "/i/b.png"};
        // Text between the keyword and the opening quote, here " = ", is passed over.
        QTest::newRow("location") << page << QStringLiteral("location.href = \"start_c_1.html\"; x")
                                  << QStringList{R + "/start_c_1.html"};
        // A value opened with a double quote ends at the first quote of either kind.
        QTest::newRow("value closed by the other quote")
            << page << QStringLiteral("src=\"a.png' x") << QStringList{R + "/a.png"};
        // An empty value uses up the keyword. The later "a.js" then has no keyword before it and
        // is ignored.
        QTest::newRow("empty value clears the keyword")
            << page << QStringLiteral("<img src=\"\"> \"a.js\" ") << QStringList{};
        // Only some extensions count: .jpeg and .ico are dropped while .json is kept. A value with
        // a scheme is not resolved against the page.
        QTest::newRow("absolute and unknown extensions")
            << page
            << QStringLiteral("<script src=\"https://cdn.x/a.js\"></script><link href=\"a.ico\">"
                              "<img src=\"b.jpeg\"><a href=\"c.json\"> x")
            << QStringList{R + "/c.json"};
        // These three rows fix the keyword method's end rule: a value counts only when its closing
        // quote is at least third from the end of the content.
        QTest::newRow("closing quote last")
            << page << QStringLiteral("<img src=\"a.png\"") << QStringList{};
        QTest::newRow("closing quote second-to-last")
            << page << QStringLiteral("<img src=\"a.png\">") << QStringList{};
        QTest::newRow("closing quote third-to-last")
            << page << QStringLiteral("<img src=\"a.png\"/>") << QStringList{R + "/a.png"};
        // No normalising happens. "./" stays in the URL, and a leading "/" is treated as relative
        // to the page folder, which gives "/sub//b.js".
        QTest::newRow("./ and leading / kept")
            << R + QStringLiteral("/sub/p.html") << QStringLiteral("src=\"./a.js\" src=\"/b.js\" x")
            << QStringList{R + "/sub/./a.js", R + "/sub//b.js"};
        // "../" steps never climb past R. Climbing from the root leaves the rest of the value
        // appended to R.
        QTest::newRow("climbing above the root stays on the server")
            << page << QStringLiteral("src=\"../evil.example/x.js\" x")
            << QStringList{R + "/evil.example/x.js"};
        // A quoted value with a known extension but no keyword before it yields nothing.
        QTest::newRow("no links in plain text")
            << page << QStringLiteral("nothing \"here.js\" at all") << QStringList{};
        // Style sheets: url, relative.
        QTest::newRow("css url") << css
                                 << QStringLiteral("body{background:url(\"../../images/bg.png\")}")
                                 << QStringList{R + "/images/bg.png"};
        // url(x.png) has no quote, so the url keyword stays pending until the next quoted value,
        // "y.gif". That value resolves against the sheet's folder, files/page_1.
        QTest::newRow("css unquoted url takes the next quoted value")
            << css << QStringLiteral("a{background:url(x.png)} b{font:\"y.gif\"} ")
            << QStringList{R + "/files/page_1/y.gif"};
        // init.js: keyword method from the root.
        QTest::newRow("init.js") << R + QStringLiteral("/resources/scripts/player/init.js")
                                 << QStringLiteral("script.src = \"data/document.js\"; x")
                                 << QStringList{R + "/data/document.js"};
        // Names are compared exactly.
        QTest::newRow(".CSS") << R + QStringLiteral("/a.CSS") << QStringLiteral("url(\"x.png\") ")
                              << QStringList{};
        // File kinds are chosen by exact name and extension. A different case, a query string
        // after .html, or any other script yields no links, even with a valid src value.
        QTest::newRow("Init.js") << R + QStringLiteral("/Init.js")
                                 << QStringLiteral("src=\"x.js\" ") << QStringList{};
        QTest::newRow("query string") << R + QStringLiteral("/start.html?x=1")
                                      << QStringLiteral("src=\"x.js\" ") << QStringList{};
        QTest::newRow("other script")
            << R + QStringLiteral("/a.js") << QStringLiteral("src=\"x.js\" ") << QStringList{};
    }
    void resolve()
    {
        QFETCH(QString, url);
        QFETCH(QString, content);
        QFETCH(QStringList, expected);
        TAxureResolver resolver(R);
        QCOMPARE(resolver.ResolveUrls(url, content), expected);
    }

    // Covers the root accessors and Resolve, which wraps each found link in a task placed on a
    // caller-supplied list.
    void tasksAndParents()
    {
        TAxureResolver resolver;
        resolver.SetRootAddress(R);
        QCOMPARE(resolver.GetRootAddress(), R);
        const QString page = R + QStringLiteral("/page_1.html");
        // A null list gives Resolve nowhere to put tasks, so the call returns without effect.
        resolver.Resolve(page, QStringLiteral("src=\"a.js\" href=\"b.css\" "),
                         nullptr); // nothing happens

        TTaskList list;
        list.push_back(std::make_unique<TTask>(QStringLiteral("earlier")));
        // The trailing " x" keeps b.css's closing quote out of the last two characters, so both
        // links are found.
        resolver.Resolve(page, QStringLiteral("src=\"a.js\" href=\"b.css\" x"), &list);
        // The "earlier" entry stays at index 0, and the two new tasks follow in the order their
        // links appear.
        QCOMPARE(list.size(), size_t(3)); // appended, the list is not cleared
        QCOMPARE(list[1]->URL(), R + QStringLiteral("/a.js"));
        QVERIFY(list[1]->IsFreeStatus());
        // Both tasks share one parent object, which carries the page URL and is marked tsResolved.
        QCOMPARE(list[1]->ParentSource(), list[2]->ParentSource());
        QCOMPARE(list[1]->ParentSource()->URL(), page);
        QCOMPARE(list[1]->ParentSource()->Status(), tsResolved);
    }

    // ParentPath removes the last segment, then one more segment per level. For data.js, level 0
    // gives its folder and level 2 gives R.
    void paths_data()
    {
        QTest::addColumn<QString>("url");
        QTest::addColumn<int>("levels");
        QTest::addColumn<QString>("parent");
        const QString dataJs = R + QStringLiteral("/files/page_1/data.js");
        QTest::newRow("level 0") << dataJs << 0 << R + QStringLiteral("/files/page_1");
        QTest::newRow("level 1") << dataJs << 1 << R + QStringLiteral("/files");
        QTest::newRow("level 2") << dataJs << 2 << R;
        // "a/b" has one slash, which covers level 0 only. Asking for level 1 therefore returns a
        // null string, as does "abc" at level 0.
        QTest::newRow("too many") << QStringLiteral("a/b") << 1 << QString();
        QTest::newRow("no slash") << QStringLiteral("abc") << 0 << QString();
    }
    void paths()
    {
        QFETCH(QString, url);
        QFETCH(int, levels);
        QFETCH(QString, parent);
        QCOMPARE(TAxureResolver::ParentPath(url, levels), parent);
    }

    // Each value is resolved against the parent page /a/b/c.html, so the base folder is R +
    // "/a/b".
    void resolveRelative_data()
    {
        QTest::addColumn<QString>("value");
        QTest::addColumn<QString>("url");
        QTest::newRow("plain") << QStringLiteral("u1.png") << R + QStringLiteral("/a/b/u1.png");
        QTest::newRow("one up") << QStringLiteral("../x.css") << R + QStringLiteral("/a/x.css");
        QTest::newRow("two up") << QStringLiteral("../../x.css") << R + QStringLiteral("/x.css");
        // "..." is two overlapping pairs; ".." within the last three characters is not counted.
        QTest::newRow("three dots")
            << QStringLiteral(".../x.js") << R + QStringLiteral("/.x.js"); // "../" removed once
        // A ".." within the last three characters is not climbed, so "x/.." is appended as it
        // stands.
        QTest::newRow("trailing ..") << QStringLiteral("x/..") << R + QStringLiteral("/a/b/x/..");
    }
    void resolveRelative()
    {
        QFETCH(QString, value);
        QFETCH(QString, url);
        TTask task;
        // ResolveRelative reads the base from the task's parent source and writes the result into
        // the task's URL.
        task.SetParentSource(std::make_shared<TTask>(R + QStringLiteral("/a/b/c.html")));
        TAxureResolver::ResolveRelative(&task, value);
        QCOMPARE(task.URL(), url);
    }

    // ---- The real sites the design tool writes ----

    void fixtureStartPage()
    {
        REQUIRE_FIXTURES();
        const QStringList links =
            ResolveFixture(QStringLiteral("rp9-sunshao"), QStringLiteral("start.html"));
        // The 13 links include ones inside an HTML comment. The first and last links fix the order
        // of the result.
        QCOMPARE(links.size(), 13);
        QCOMPARE(links.first(), R + QStringLiteral("/resources/css/reset.css"));
        QCOMPARE(links.last(), R + QStringLiteral("/resources/scripts/player/init.js"));
        // Links in an HTML comment count too; the .ico icon and the font site do not.
        QVERIFY(links.contains(R + QStringLiteral("/plugins/sitemap/styles/sitemap.css")));
        // Checks each link for the icon extension and the font host, both of which the extension
        // and scheme rules exclude.
        for (const QString &l : links)
            QVERIFY2(!l.contains(QLatin1String(".ico")) && !l.contains(QLatin1String("googleapis")),
                     qPrintable(l));

        // init.js yields exactly one link, and it resolves from the root.
        QCOMPARE(ResolveFixture(QStringLiteral("rp9-sunshao"),
                                QStringLiteral("resources/scripts/player/init.js")),
                 QStringList{R + QStringLiteral("/data/document.js")});
    }

    void fixturePage()
    {
        REQUIRE_FIXTURES();
        const QStringList links =
            ResolveFixture(QStringLiteral("rp9-sunshao"), QStringLiteral("首页.html"));
        // The count includes repeats: u5732.svg alone appears 8 times.
        QCOMPARE(links.size(), 55); // duplicates kept: the crawler removes them
        QCOMPARE(links.first(), R + QStringLiteral("/resources/css/axure_rp_page.css"));
        for (const char *expected :
             {"/data/document.js", "/files/首页/data.js", "/files/首页/styles.css",
              "/images/首页/u5706.png", "/resources/scripts/axure/ios.js"})
            QVERIFY2(links.contains(R + QString::fromUtf8(expected)), expected);
        QCOMPARE(links.count(R + QStringLiteral("/images/首页/u5732.svg")), 8);
    }

    void fixtureDataJs()
    {
        REQUIRE_FIXTURES();
        const QStringList rp9 =
            ResolveFixture(QStringLiteral("rp9-sunshao"), QStringLiteral("files/首页/data.js"));
        // The first link lies under another page's images folder, which shows that values are not
        // limited to this page's own images.
        QCOMPARE(rp9.size(), 9);
        QCOMPARE(rp9.first(), R + QStringLiteral("/images/登录_1/cap_u5591.svg"));
        QCOMPARE(rp9.last(), R + QStringLiteral("/images/首页/u5778.png"));

        // Any quoted value containing "images/" counts, resources/images included.
        const QStringList rp8 = ResolveFixture(QStringLiteral("rp8-gongyecanmou"),
                                               QStringLiteral("files/个人中心/data.js"));
        QCOMPARE(rp8.size(), 14);
        // resources/images/transparent.gif counts because its value contains "images/".
        QCOMPARE(rp8.at(1), R + QStringLiteral("/resources/images/transparent.gif"));
        QVERIFY(rp8.contains(R + QStringLiteral("/images/实时检测（门户站点）/u262.png")));
        // A page without pictures has a data.js without "images/": keyword method, nothing found.
        QCOMPARE(ResolveFixture(QStringLiteral("rp8-gongyecanmou"),
                                QStringLiteral("files/产品概述/data.js")),
                 QStringList{});
    }

    void fixtureStyleSheet()
    {
        REQUIRE_FIXTURES();
        const QStringList links = ResolveFixture(QStringLiteral("rp9-sunshao"),
                                                 QStringLiteral("resources/css/default.css"));
        // 15 links. The unquoted first url(...) passes its keyword on to the next quoted value,
        // which becomes the first link.
        QCOMPARE(links.size(), 15);
        // The first url(...) is unquoted (transparent.gif): its keyword takes the next quoted
        // value.
        QCOMPARE(links.first(), R + QStringLiteral("/resources/images/overflow-icon.svg"));
        QCOMPARE(links.last(), R + QStringLiteral("/resources/images/return.svg"));
    }

    void fixtureDocumentJs_data()
    {
        QTest::addColumn<QString>("site");
        QTest::addColumn<int>("pages");
        QTest::addColumn<int>("scripts");
        // rp8's document.js lists only pages, so the index method finds no .js entries there.
        QTest::newRow("rp8") << QStringLiteral("rp8-gongyecanmou") << 31 << 0;
        QTest::newRow("rp9") << QStringLiteral("rp9-sunshao") << 68 << 3;
    }
    void fixtureDocumentJs()
    {
        REQUIRE_FIXTURES();
        QFETCH(QString, site);
        QFETCH(int, pages);
        QFETCH(int, scripts);
        const QStringList links = ResolveFixture(site, QStringLiteral("data/document.js"));
        // The index method lists every .html run before any .js run, so the first "pages" links
        // end in .html and the rest end in .js.
        QCOMPARE(links.size(), pages + scripts);
        for (int i = 0; i < links.size(); ++i) {
            const QString &link = links[i];
            QVERIFY2(link.endsWith(i < pages ? QLatin1String(".html") : QLatin1String(".js")),
                     qPrintable(link));
            // Every listed page and plug-in script is a file of the site.
            const QString file = site + link.mid(R.size());
            QVERIFY2(QFile::exists(TestPaths::fixture(file)), qPrintable(file));
        }
    }
};

QTEST_GUILESS_MAIN(TestAxureResolver)
#include "TestAxureResolver.moc"
