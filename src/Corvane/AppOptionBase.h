#pragma once

// A JSON document bound to one file. A subclass names the file and the default document;
// the constructor of the most-derived class calls Open() (a base class constructor cannot
// reach the subclass's overrides):
//
//     class TMyStore : public TSecurityOptionBase {
//     public:
//         TMyStore() { Open(); }
//         QString GetFileName() const override { return GetAppDataDir() + "/my.dat"; }
//         QString GetDefaultJSON() const override { return R"({"lastUser":""})"; }
//     };
//
// The document is Data(); members keep the order in which they were added. Open and Save
// never throw: opening falls back to the default document (and saves it), saving logs.

#include <nlohmann/json.hpp>

#include <QByteArray>
#include <QString>

#include <memory>

class TAppOptionBase
{
public:
    virtual ~TAppOptionBase();
    TAppOptionBase(const TAppOptionBase &) = delete;
    TAppOptionBase &operator=(const TAppOptionBase &) = delete;

    // Replaces the document by GetDefaultJSON() and saves it (creating the file's folder).
    // A default that is not a JSON object gives an empty document.
    virtual void LoadDefault();
    // Full path of the file.
    virtual QString GetFileName() const = 0;
    // JSON text of a fresh document (an object).
    virtual QString GetDefaultJSON() const = 0;
    // Loads the document from the file; LoadDefault when the file is missing or unreadable.
    // Plain storage: the file is JSON text (a byte-order mark decides the encoding, UTF-8
    // or the system's code page without one).
    virtual void Open();
    // Stores the document: plain storage writes indented ASCII JSON. Failures are logged.
    virtual void Save();

    // Removes every member of the document.
    void Clear();
    // The document as text: compact, or indented when AIdent. Times are not kept as such in
    // the document, so AUniversalTime changes nothing.
    QString AsJSON(bool AIdent = false, bool AUniversalTime = false) const;
    nlohmann::ordered_json AsJSONObject() const;

    // The document: always a JSON object.
    nlohmann::ordered_json &Data() { return *FData; }
    const nlohmann::ordered_json &Data() const { return *FData; }

protected:
    TAppOptionBase();

    // Parses AText as a JSON object; throws ECorvaneError otherwise.
    static nlohmann::ordered_json ParseObject(const QByteArray &AUtf8);
    // Bytes of a stored text as UTF-8: a byte-order mark decides the encoding, otherwise the
    // system's code page.
    static QByteArray DecodeStoredText(const QByteArray &ABytes);
    // Writes ABytes to AFileName through a temporary file: an existing file is replaced only
    // by a complete new one. Throws ECorvaneError on failure.
    static void WriteFileSafely(const QString &AFileName, const QByteArray &ABytes);

    std::shared_ptr<nlohmann::ordered_json> FData;
};
