/*
 * Builds the built-in language table once, on the first call, as a function-local static, and
 * gives every caller a reference to that same list.
 */
#include "Language/LanguageTypes.h"

const TVarnLanguageList &DefaultLanguageList()
{
    static const TVarnLanguageList list = {
        {TVarnLangCode::zh_CN, QStringLiteral("zh-CN"), QStringLiteral("简体中文")},
        {TVarnLangCode::zh_TW, QStringLiteral("zh-TW"), QStringLiteral("繁體中文")},
        {TVarnLangCode::en_US, QStringLiteral("en-US"), QStringLiteral("English")},
        {TVarnLangCode::ja_JP, QStringLiteral("ja-JP"), QStringLiteral("日本語")},
    };
    return list;
}
