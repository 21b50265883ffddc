/*
 * Builds a published prototype's web address, falling back to the overview address.
 */
#include "Model/PrototypeLink.h"

QString PrototypeAddress(const QString &AWebSite, const QString &AProjectID,
                         const QString &APrototypeID)
{
    if (AProjectID.isEmpty() || APrototypeID.isEmpty())
        return QStringLiteral("%1/app/").arg(AWebSite);
    // The three-argument arg fills all placeholders in one pass, so a "%" inside an identifier is
    // not substituted again.
    return QStringLiteral("%1/app/%2/prototype/%3").arg(AWebSite, AProjectID, APrototypeID);
}
