#pragma once

// Helpers of the controls, view manager and login view tests: the service configuration
// pointed at brevin-standin, the default catalogue, review pictures.

#include "Language/LanguageManager.h"
#include "Model/BrevinServiceConfig.h"
#include "support/TestPaths.h"

#include <QDir>
#include <QPixmap>
#include <QWidget>
#include <QtTest>

namespace ViewHelpers
{

// Makes every public origin of the service configuration (both services and the browser
// sign-in page) point at AOrigin. Call before the first GetBrevinModel().
inline void PointServiceAt(const QString &AOrigin)
{
    for (const QString &key : TBrevinServiceConfig::Keys()) {
        const bool service =
            key.startsWith(QLatin1String("cn.")) || key.startsWith(QLatin1String("intl."));
        if (key == QLatin1String("lark.origin") ||
            (service && !key.endsWith(QLatin1String(".mail"))))
            qputenv(qPrintable(TBrevinServiceConfig::EnvironmentName(key)), AOrigin.toUtf8());
    }
}

// Loads the built-in simplified Chinese catalogue into MessageStrings.
inline bool LoadCatalogue()
{
    InitLanguageModule();
    return GetLanguageManager()->LoadDefaultLanguage();
}

// Pictures for review land in <build>/review/.
inline QString ReviewDir()
{
    return TestPaths::binaryDir() + QStringLiteral("/review");
}

// Writes a picture of AWidget (with its children) as <build>/review/<AName>.png.
inline bool SaveReview(QWidget *AWidget, const QString &AName)
{
    QDir().mkpath(ReviewDir());
    return AWidget->grab().save(ReviewDir() + QLatin1Char('/') + AName + QStringLiteral(".png"));
}

} // namespace ViewHelpers
