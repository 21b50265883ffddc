// Reads arbitrary bytes as the decrypted user profile ("BrevinForAxure.dat" after the file
// cipher). Beyond not crashing:
// - bytes that hold no JSON object fail with ECorvaneError only;
// - one user per object of "users", in order (none when "lastSaveDate" lies in the future);
// - the last user is one of the users, the first with its e-mail address;
// - every text read goes through the value cipher and back unchanged, so the next save
//   stores what was read.
#include "FuzzSupport.h"

#include "App/UserManager.h"
#include "Corvane/Clock.h"
#include "Corvane/Error.h"

#include <nlohmann/json.hpp>

#include <QStringDecoder>

#include <cstdint>
#include <optional>

using FuzzSupport::Check;
using Json = nlohmann::ordered_json;

namespace
{

TUserProfile &Profile()
{
    static TUserProfile *profile = [] {
        FuzzSupport::UseTemporaryHome();
        // A fixed clock: whether "lastSaveDate" lies in the future does not depend on the day.
        TClock::Set([] { return QDateTime(QDate(2024, 6, 15), QTime(12, 0)); });
        return new TUserProfile(); // opens (and creates) the profile in the temporary home
    }();
    return *profile;
}

// The document as the profile should see it; nullopt when it is not a JSON object.
std::optional<Json> Document(const QByteArray &ABytes)
{
    const std::optional<QStringConverter::Encoding> bom = QStringConverter::encodingForData(ABytes);
    QStringDecoder decoder(bom ? *bom : QStringConverter::System);
    const QByteArray utf8 = QString(decoder(ABytes)).toUtf8();
    if (decoder.hasError())
        return std::nullopt;
    Json document = Json::parse(utf8.cbegin(), utf8.cend(), nullptr, false);
    if (!document.is_object())
        return std::nullopt;
    return document;
}

bool InFuture(const Json &ADocument)
{
    const auto it = ADocument.find("lastSaveDate");
    if (it == ADocument.end() || !it->is_string())
        return false;
    const QDate date = QDate::fromString(QString::fromStdString(it->get<std::string>()),
                                         QStringLiteral("yyyy-M-d"));
    return date.isValid() && date.startOfDay() > TClock::Now();
}

qsizetype UserObjects(const Json &ADocument)
{
    const auto users = ADocument.find("users");
    if (users == ADocument.end() || !users->is_array())
        return 0;
    qsizetype count = 0;
    for (const Json &element : *users)
        count += element.is_object() ? 1 : 0;
    return count;
}

} // namespace

extern "C" int LLVMFuzzerTestOneInput(const uint8_t *data, size_t size)
{
    TUserProfile &profile = Profile();
    const QByteArray bytes(reinterpret_cast<const char *>(data), qsizetype(size));
    const std::optional<Json> document = Document(bytes);
    try {
        profile.ReadDecrypted(bytes);
    } catch (const ECorvaneError &) {
        Check(!document, "a JSON object was refused");
        return 0;
    }
    Check(document.has_value(), "bytes without a JSON object were read");

    const qsizetype expected = InFuture(*document) ? 0 : UserObjects(*document);
    Check(profile.UserList().Count() == expected, "not one user per object of \"users\"");

    if (const TUserInfo *last = profile.LastUser()) {
        bool found = false;
        for (const TUserInfo *user : profile.UserList()) {
            if (user->Email() == last->Email()) {
                Check(user == last, "the last user is not the first with its e-mail address");
                found = true;
                break;
            }
        }
        Check(found, "the last user is not one of the users");
    }

    for (const TUserInfo *user : profile.UserList())
        for (const QString &text : {user->Email(), user->Password(), user->Token()})
            Check(profile.DecryptValue(profile.EncryptValue(text)) == text,
                  "a text read does not survive the value cipher");
    return 0;
}
