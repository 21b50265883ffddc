/*
 * Builds the language components for TLanguageManager. Each Create call returns a new shared
 * object bound to the configuration or language folder, and the message loader also gets the
 * built-in catalogue root given at construction.
 */
#include "Language/LanguageFactory.h"

#include "Corvane/AppPaths.h"
#include "Language/LanguageMessageLoader.h"

TLanguageFactory::TLanguageFactory(const QString &ABuiltInRoot) : FBuiltInRoot(ABuiltInRoot) {}

std::shared_ptr<ILanguageConfig> TLanguageFactory::CreateConfig()
{
    return std::make_shared<TLanguageConfig>(GetConfigDir());
}

std::shared_ptr<ILanguageListLoader>
TLanguageFactory::CreateListLoader(ILanguageDefaultLocale *ADefaultLocale)
{
    return std::make_shared<TLanguageListLoader>(ADefaultLocale, GetLanguageDir());
}

std::shared_ptr<ILanguageMessageLoader>
TLanguageFactory::CreateMessageLoader(ILanguageDefaultLocale *ADefaultLocale,
                                      IMessageLoaderErrorCallback *AErrorCallback)
{
    // The manager passes itself for both pointers. The loader stores them and calls back into them
    // during each load.
    return std::make_shared<TLanguageMessageLoader>(ADefaultLocale, AErrorCallback,
                                                    GetLanguageDir(), FBuiltInRoot);
}
