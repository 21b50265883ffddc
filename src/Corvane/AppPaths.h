#pragma once

#include <QString>

// The well-known folders and file names of the program. None of these creates anything;
// writers create folders with EnsureDirectory.
//
// The roaming application-data folder is %APPDATA% on Windows and the XDG config home
// elsewhere ($XDG_CONFIG_HOME, else ~/.config). Paths use "\" on Windows and "/" elsewhere.

// The path separator of the platform: "\" on Windows, "/" elsewhere.
QString PathDelim();

QString GetRoamingAppDataDir();                 // %APPDATA% / XDG config home
QString GetAppDataDir();                        // roaming + "BrevinForHW"
QString GetConfigDir();                         // GetAppDataDir + "config"
QString GetLanguageDir();                       // GetAppDataDir + "language"
QString GetUpdateDir();                         // GetAppDataDir + "update"
QString GetPrototypeXmlFile();                  // GetAppDataDir + "prototype.xml"
QString GetLogDir();                            // Windows: roaming + "Logs"; elsewhere
                                                // $XDG_STATE_HOME/BrevinForHW/Logs
QString GetTempDir();                           // the system's temporary folder ($TMPDIR, /tmp)
QString GetDocumentsDir();                      // the user's documents folder
QString GetPatchZipFile(const QString &AName);  // temp + AName + "_patch.zip"
QString GetUploadZipFile(const QString &AName); // temp + AName + "_upload.zip"
// temp + AName + "_upload.info.xml": the manifest of what the service last confirmed for the
// prototype, the base of the next patch (empty: no confirmed base, the next upload is full).
QString GetBaseManifestFile(const QString &AName);
