/*
 * Holds the two fixed sets of the language manager's own texts and the active copy,
 * LanguageErrorMessages, that other code indexes with TLanguageErrorMessageIndex. Each set is
 * built once on its first call and returned by reference.
 */
#include "Language/LanguageErrorMessageID.h"

const TLanguageErrorTexts &LanguageErrorMessagesChinese()
{
    // The order must follow TLanguageErrorMessageIndex. Entry 6 holds the "%s" that
    // FormatLanguageMessage fills with a key.
    static const TLanguageErrorTexts texts = {
        QStringLiteral("加载默认语言出错"),
        QStringLiteral("Varnetto切换语言环境出错"),
        QStringLiteral("获取语言类型出错"),
        QStringLiteral("语言文件未找到"),
        QStringLiteral("字符串资源缺失"),
        QStringLiteral("获取Varnetto所需要的字符串资源失败，以下字符串资源缺失："),
        QStringLiteral("关键字:  %s 缺失"),
    };
    return texts;
}

const TLanguageErrorTexts &LanguageErrorMessagesEnglish()
{
    static const TLanguageErrorTexts texts = {
        QStringLiteral("Error loading default language."),
        QStringLiteral("Error switching language."),
        QStringLiteral("Error loading language type."),
        QStringLiteral("Language file not found."),
        QStringLiteral("String resource is missing"),
        QStringLiteral(
            "Failed to load Varnetto string resource as the following resource is missing:"),
        QStringLiteral("Keyword: %s is missing"),
    };
    return texts;
}

// Set to a copy of the Chinese set at static start-up, and assigned again by TLanguageManager's
// constructor.
TLanguageErrorTexts LanguageErrorMessages = LanguageErrorMessagesChinese();

QString FormatLanguageMessage(const QString &AText, const QString &AArg)
{
    // The text is copied first because QString::replace changes its own object. For example,
    // "Keyword: %s is missing" with "ja-JP" gives "Keyword: ja-JP is missing".
    QString result = AText;
    return result.replace(QStringLiteral("%s"), AArg);
}
