/*
 * Remembers who signed in on this computer and who is signed in now. TUserProfile reads the
 * decrypted JSON document of its base class into an owned list of TUserInfo, with a last-user
 * pointer into that list, and writes the list back into the document before the base class saves.
 * TUserManager owns its own copy of the current user; every change goes through SetCurrentUser,
 * which hands that copy to the profile through SetLastUser and saves. Sign-ins run through the
 * model with callbacks guarded by a QPointer. GetUserManager creates one heap instance on demand;
 * FreeUserManager deletes it, and the destructor remembers the current user and saves.
 */
#include "App/UserManager.h"

#include "Corvane/AppPaths.h"
#include "Corvane/Clock.h"
#include "Corvane/Error.h"
#include "Corvane/Logger.h"
#include "Model/BrevinModel.h"

#include <QPointer>

using Json = nlohmann::ordered_json;

namespace
{

// Format of lastSaveDate as Save writes it.
const QString DateFormat = QStringLiteral("yyyy-MM-dd");

// A text member of an object: std::nullopt when it is present but not a text.
std::optional<QString> TextMember(const Json &AObject, const char *AName)
{
    // A missing member yields an empty text, not nullopt, so absence counts as readable.
    const auto it = AObject.find(AName);
    if (it == AObject.end())
        return QString();
    // e.g. "token": 5 gives nullopt, which ends the reading of that entry.
    if (!it->is_string())
        return std::nullopt;
    return QString::fromStdString(it->get<std::string>());
}

} // namespace

// ---- TUserProfile ---------------------------------------------------------------------------

TUserProfile::TUserProfile()
{
    // Open loads the document first; ReadDocument then builds the list from it.
    Open();
    ReadDocument();
}

TUserProfile::~TUserProfile() = default;

QString TUserProfile::GetFileName() const
{
    return GetAppDataDir() + PathDelim() + QStringLiteral("BrevinForAxure.dat");
}

QString TUserProfile::GetDefaultJSON() const
{
    return QStringLiteral(R"({"lastUser":""})");
}

void TUserProfile::ReadDecrypted(const QByteArray &APlain)
{
    // The base class replaces the document first; ReadDocument then rebuilds everything from it.
    TSecurityOptionBase::ReadDecrypted(APlain);
    ReadDocument();
}

void TUserProfile::ReadDocument()
{
    // Reset before reading, so FLastUser never points into a list being rebuilt.
    FLastUser = nullptr;
    FUserList.Clear();
    try {
        const Json &data = Data();
        QString lastEmail;
        if (const std::optional<QString> last = TextMember(data, "lastUser"))
            lastEmail = DecryptValue(*last);

        const auto users = data.find("users");
        if (users != data.end() && users->is_array()) {
            for (const Json &element : *users) {
                // Non-object elements are skipped and produce no entry.
                if (!element.is_object())
                    continue;
                auto user = std::make_unique<TUserInfo>();
                user->Clear();
                // Read in this order; a member that cannot be read ends the reading of the
                // entry, keeping what was read before it.
                if (const auto email = TextMember(element, "email")) {
                    user->SetEmail(DecryptValue(*email));
                    if (const auto token = TextMember(element, "token")) {
                        user->SetToken(DecryptValue(*token));
                        if (const auto password = TextMember(element, "password"))
                            user->SetPassword(DecryptValue(*password));
                        else
                            user->ClearKeepEmail();
                    } else {
                        user->ClearKeepEmail();
                    }
                }
                // Added even when its e-mail member was unreadable, holding only the cleared
                // state.
                FUserList.Add(std::move(user));
            }
        }

        // A save dated after now means the clock was set back since: forget every user.
        QDateTime saved = TClock::Now();
        // saved defaults to now, so a missing, empty or unparsable date never clears the list.
        if (const std::optional<QString> text = TextMember(data, "lastSaveDate");
            text && !text->isEmpty()) {
            const QDate date = QDate::fromString(*text, QStringLiteral("yyyy-M-d"));
            if (date.isValid())
                saved = date.startOfDay();
        }
        // A save date of tomorrow or later starts the day after now and clears the list.
        if (saved > TClock::Now())
            FUserList.Clear();

        for (TUserInfo *user : FUserList) {
            // The match is exact; with no match, or after clearing, FLastUser stays null.
            if (user->Email() == lastEmail) {
                FLastUser = user;
                break;
            }
        }
    } catch (const std::exception &e) {
        // Any exception, e.g. from DecryptValue, discards everything read so far.
        TLogger::GetInstance()->Error(QStringLiteral("TUserProfile.Open ") + ExceptionMessage(e));
        FLastUser = nullptr;
        FUserList.Clear();
    }
}

void TUserProfile::Save()
{
    try {
        Json &data = Data();
        Clear();
        data["version"] = "1.0";
        data["lastSaveDate"] = TClock::Now().date().toString(DateFormat).toStdString();
        Json users = Json::array();
        for (const TUserInfo *user : FUserList) {
            Json entry = Json::object();
            // Each value is encrypted on its own; the entry order here is email, password, token.
            entry["email"] = EncryptValue(user->Email()).toStdString();
            entry["password"] = EncryptValue(user->Password()).toStdString();
            entry["token"] = EncryptValue(user->Token()).toStdString();
            users.push_back(std::move(entry));
        }
        data["users"] = std::move(users);
        // Without a last user no lastUser member is written here.
        if (FLastUser)
            data["lastUser"] = EncryptValue(FLastUser->Email()).toStdString();
    } catch (const std::exception &e) {
        TLogger::GetInstance()->Error(QStringLiteral("TUserProfile.Save ") + ExceptionMessage(e));
        // Returning before the base Save leaves the file on disk unchanged.
        return;
    }
    TSecurityOptionBase::Save();
}

void TUserProfile::SetLastUser(const TUserInfo *AValue)
{
    if (!AValue) {
        FLastUser = nullptr;
        return;
    }
    if (AValue->Email().isEmpty())
        return;
    // Copy first: AValue may be the very entry that is replaced.
    auto entry = std::make_unique<TUserInfo>(*AValue);
    // At most one entry is removed, keeping one entry per address.
    for (qsizetype i = 0; i < FUserList.Count(); ++i) {
        if (FUserList.Items(i)->Email() == entry->Email()) {
            // Cleared before Delete, so FLastUser never points at the freed entry.
            if (FLastUser == FUserList.Items(i))
                FLastUser = nullptr;
            FUserList.Delete(i);
            break;
        }
    }
    // e.g. list [a,b,c] with SetLastUser(copy of c) becomes [c',a,b] and LastUser is c'.
    FLastUser = FUserList.Insert(0, std::move(entry));
}

// ---- TUserManager ---------------------------------------------------------------------------

TUserManager::TUserManager(TBrevinModel *AModel, QObject *AOwner)
    : QObject(AOwner), FModel(AModel), FUserProfile(std::make_unique<TUserProfile>())
{
    // LastUser points into the profile's list; SetCurrentUser copies it and saves.
    if (TUserInfo *last = FUserProfile->LastUser())
        SetCurrentUser(last);
}

TUserManager::~TUserManager()
{
    // The current user goes into the profile so the next start restores it; the profile is saved
    // even without one.
    if (FCurrentUser) {
        FUserProfile->SetLastUser(FCurrentUser.get());
        FCurrentUser.reset();
    }
    FUserProfile->Save();
}

TBrevinModel *TUserManager::Model() const
{
    // Falls back to GetBrevinModel at each call when no model was given.
    return FModel ? FModel : GetBrevinModel();
}

void TUserManager::SetCurrentUser(const TUserInfo *User)
{
    if (User) {
        // Copy first: User may be a profile entry that remembering the current user frees.
        const TUserInfo given = *User;
        // The previous current user is stored before being overwritten, so its token is not lost.
        if (FCurrentUser && FCurrentUser.get() != User)
            FUserProfile->SetLastUser(FCurrentUser.get());
        // Reusing the same object through Assign keeps pointers to the current user valid.
        if (!FCurrentUser)
            FCurrentUser = std::make_unique<TUserInfo>();
        FCurrentUser->Assign(given);
        FUserProfile->SetLastUser(FCurrentUser.get());
    } else if (FCurrentUser) {
        FUserProfile->SetLastUser(FCurrentUser.get());
        FCurrentUser.reset();
    }
    // Saves even when nothing changed, e.g. null with no current user.
    FUserProfile->Save();
}

void TUserManager::Login(const QString &AEmail, const QString &APassword, TProc ASuccessProc,
                         TTextProc AFailProc)
{
    // The QPointer becomes null when the manager is destroyed, so a late answer does nothing.
    QPointer<TUserManager> self(this);
    Model()->SignIn(
        AEmail, APassword,
        [self, AEmail, APassword, ASuccessProc](const TBrevinUserInfo &AUserInfo) {
            if (!self)
                return;
            // SetCurrentUser copies this local, so it may go when the lambda ends.
            const TUserInfo user(AEmail, APassword, AUserInfo.Token);
            self->SetCurrentUser(&user);
            if (ASuccessProc)
                ASuccessProc();
        },
        [self, AFailProc](const QString &AText) {
            if (self && AFailProc)
                AFailProc(AText);
        });
}

void TUserManager::LoginRequest(TUserInfo *UserInfo, TProc ASuccessProc, TTextProc AFailProc)
{
    if (!UserInfo) {
        // A null user fails at once, synchronously, with an empty text.
        if (AFailProc)
            AFailProc(QString());
        return;
    }
    QPointer<TUserManager> self(this);
    // Decided now; UserInfo itself is captured as a raw pointer.
    const bool isCurrent = UserInfo == FCurrentUser.get();
    auto succeeded = [self, UserInfo, isCurrent, ASuccessProc](const TBrevinUserInfo &AUserInfo) {
        if (!self)
            return;
        // The current user may have been replaced while the request ran.
        if (!isCurrent || self->FCurrentUser.get() == UserInfo)
            UserInfo->SetToken(AUserInfo.Token);
        if (ASuccessProc)
            ASuccessProc();
    };
    auto failed = [self, AFailProc](const QString &AText) {
        if (self && AFailProc)
            AFailProc(AText);
    };
    // e.g. email and password set: SignIn; password empty but token set: GetUserInfoByToken; no
    // token: SignIn with whatever is there.
    if ((!UserInfo->Email().isEmpty() && !UserInfo->Password().isEmpty()) ||
        UserInfo->Token().isEmpty())
        Model()->SignIn(UserInfo->Email(), UserInfo->Password(), succeeded, failed);
    else
        Model()->GetUserInfoByToken(UserInfo->Token(), succeeded, failed);
}

void TUserManager::CheckOnlineLogin(TProc ASuccessProc, TTextProc AFailedProc)
{
    if (FCurrentUser) {
        LoginRequest(FCurrentUser.get(), std::move(ASuccessProc), std::move(AFailedProc));
        return;
    }
    if (AFailedProc)
        AFailedProc(QString());
}

void TUserManager::Logout()
{
    if (FCurrentUser) {
        // The current user is the profile's last user; remembering it below puts the copy
        // without password and token in front. (Renaming another last-user entry to the
        // current e-mail address first would only risk two entries with one address.)
        FCurrentUser->ClearKeepEmail();
        // Stores the cleared copy as last user, saves, then frees the current user.
        SetCurrentUser(nullptr);
    }
    if (FOnLogoutEvent)
        FOnLogoutEvent();
}

// ---- The instance ---------------------------------------------------------------------------

namespace
{
TUserManager *&UserManagerInstance()
{
    // A function-local static pointer; the object it points to is never deleted automatically.
    static TUserManager *instance = nullptr;
    return instance;
}
} // namespace

TUserManager *GetUserManager()
{
    TUserManager *&instance = UserManagerInstance();
    // Created without model or owner, so Model() uses GetBrevinModel.
    if (!instance)
        instance = new TUserManager();
    return instance;
}

void FreeUserManager()
{
    TUserManager *&instance = UserManagerInstance();
    // The destructor remembers the current user and saves; resetting lets the next call create a
    // new manager.
    delete instance;
    instance = nullptr;
}
