// Reads arbitrary bytes as the language list "language.xml". Beyond not crashing: the list
// always starts with the four built-in languages in their order; a well-formed file adds
// each child of its root element with a new, non-empty "langKey" (trimmed), in file order,
// and a file that is not well-formed adds nothing; the lookups agree with the list.
#include "FuzzSupport.h"

#include "Corvane/Error.h"
#include "Language/LanguageFactory.h"
#include "Language/LanguageManager.h"
#include "Language/LanguageMessageLoader.h"

#include <QDir>
#include <QXmlStreamReader>

#include <cstdint>

using FuzzSupport::Check;

namespace
{

struct TFixture {
    QString LanguageDir;
    TLanguageManager *Manager = nullptr;
};

TFixture &Fixture()
{
    static TFixture fixture = [] {
        TFixture f;
        f.LanguageDir = FuzzSupport::UseTemporaryHome() + "/language";
        QDir().mkpath(f.LanguageDir);
        InitLanguageModule(std::make_shared<TLanguageFactory>());
        f.Manager = GetLanguageManager();
        return f;
    }();
    return fixture;
}

// The list the file should give, found by a plain walk over the elements.
TVarnLanguageList ExpectedList(const QByteArray &ABytes)
{
    TVarnLanguageList list = DefaultLanguageList();
    QXmlStreamReader xml(ABytes);
    int depth = 0;
    while (!xml.atEnd()) {
        xml.readNext();
        if (xml.isEndElement())
            --depth;
        if (!xml.isStartElement() || ++depth != 2)
            continue;
        const QString key = xml.attributes().value(QLatin1String("langKey")).toString().trimmed();
        const QString display =
            xml.attributes().value(QLatin1String("langDisplay")).toString().trimmed();
        bool known = key.isEmpty();
        for (const TVarnLanguageID &item : list)
            known = known || item.LangKey == key;
        if (!known)
            list.append({TVarnLangCode::zh_CN, key, display});
    }
    return xml.hasError() ? DefaultLanguageList() : list;
}

bool SameList(const TVarnLanguageList &A, const TVarnLanguageList &B)
{
    if (A.size() != B.size())
        return false;
    for (qsizetype i = 0; i < A.size(); ++i)
        if (A[i].LangKey != B[i].LangKey || A[i].LangDisplay != B[i].LangDisplay)
            return false;
    return true;
}

} // namespace

extern "C" int LLVMFuzzerTestOneInput(const uint8_t *data, size_t size)
{
    const TFixture &f = Fixture();
    const QByteArray bytes(reinterpret_cast<const char *>(data), qsizetype(size));
    FuzzSupport::WriteFile(f.LanguageDir + "/language.xml", bytes);

    TLanguageListLoader loader(f.Manager, f.LanguageDir);
    const TVarnLanguageList list = loader.GetApplyLanguages();
    const TVarnLanguageList &builtIn = DefaultLanguageList();
    Check(list.size() >= builtIn.size(), "the list lacks built-in languages");
    for (qsizetype i = 0; i < builtIn.size(); ++i)
        Check(list[i].LangKey == builtIn[i].LangKey &&
                  list[i].LangDisplay == builtIn[i].LangDisplay,
              "the built-in languages are not first, in their order");
    Check(SameList(list, ExpectedList(bytes)), "the list is not what the file says");
    Check(SameList(loader.GetApplyLanguages(), list), "a second reading gives another list");

    for (const TVarnLanguageID &item : list) {
        Check(loader.CheckLanguageExist(item.LangKey), "a listed key is not found");
        Check(loader.GetLanguageID(item.LangKey).LangDisplay == item.LangDisplay,
              "a key gives another entry");
    }
    const QString absent = QStringLiteral("zz-") + QString::number(list.size());
    bool listed = false;
    for (const TVarnLanguageID &item : list)
        listed = listed || item.LangKey == absent;
    if (!listed) {
        Check(!loader.CheckLanguageExist(absent), "a key that is not listed is found");
        try {
            loader.GetLanguageID(absent);
            FuzzSupport::Fail("a key that is not listed gives an entry");
        } catch (const EException &) {
        }
    }
    return 0;
}
