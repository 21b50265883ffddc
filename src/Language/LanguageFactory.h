#pragma once

#include "Language/LanguageTypes.h"

#include <QString>

// Makes the standard components: the setting in GetConfigDir(), the list and the file
// catalogues in GetLanguageDir(), the built-in catalogues from the embedded resources.
class TLanguageFactory : public ILanguageFactory
{
public:
    // ABuiltInRoot: where the built-in catalogues are read (":/" for the embedded resources;
    // tests pass a folder holding files named "LANGUAGE_ZH_CN", ...).
    explicit TLanguageFactory(const QString &ABuiltInRoot = QStringLiteral(":/"));

    std::shared_ptr<ILanguageConfig> CreateConfig() override;
    std::shared_ptr<ILanguageListLoader>
    CreateListLoader(ILanguageDefaultLocale *ADefaultLocale) override;
    std::shared_ptr<ILanguageMessageLoader>
    CreateMessageLoader(ILanguageDefaultLocale *ADefaultLocale,
                        IMessageLoaderErrorCallback *AErrorCallback) override;

private:
    QString FBuiltInRoot;
};
