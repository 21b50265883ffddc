#pragma once

#include <QString>

// The web address of a prototype: AWebSite + "/app/" + AProjectID + "/prototype/" +
// APrototypeID, where the service shows (and serves) the published prototype. With either
// identifier empty: AWebSite + "/app/", the service's overview. AWebSite is the client's
// WebSite() (a private deployment's address, or the public web application).
QString PrototypeAddress(const QString &AWebSite, const QString &AProjectID,
                         const QString &APrototypeID);
