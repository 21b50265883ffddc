#pragma once

// Who signed in on this computer, and who is signed in now.
//
// TUserProfile is the encrypted file "BrevinForAxure.dat" in the application-data folder: the
// users who signed in here (e-mail address, password, token; each value encrypted once more
// with the value cipher), most recent first, one entry per e-mail address (compared exactly),
// and the last of them. TUserManager (GetUserManager()) holds the current user, signs users
// in through the service client, renews a remembered sign-in at start, logs out, and saves
// the profile at every change. Everything here runs on the user-interface thread.

#include "Corvane/ObjectList.h"
#include "Corvane/SecurityOptionBase.h"
#include "Model/BrevinTypes.h"

#include <QDateTime>
#include <QObject>
#include <QString>

#include <functional>
#include <memory>

class TBrevinModel;

class TUserProfile : public TSecurityOptionBase
{
public:
    // Opens the file (the default profile, saved at once, when it is missing or unreadable)
    // and reads the users and the last user from it.
    TUserProfile();
    ~TUserProfile() override;

    QString GetFileName() const override;    // GetAppDataDir() + "BrevinForAxure.dat"
    QString GetDefaultJSON() const override; // {"lastUser":""}
    // Writes "version", "lastSaveDate" (today, yyyy-MM-dd), "users" and "lastUser". Failures
    // are logged and otherwise ignored.
    void Save() override;

    // One of the entries of UserList, or null.
    TUserInfo *LastUser() const { return FLastUser; }
    // Null: no last user (the list is unchanged). A user with an empty e-mail address: nothing
    // changes. Otherwise a copy of AValue replaces the entry with its e-mail address, goes to
    // the front of the list and becomes the last user. Does not save.
    void SetLastUser(const TUserInfo *AValue);
    // Most recent first.
    const TObjectList<TUserInfo> &UserList() const { return FUserList; }

    // Reads the users and the last user from the decrypted bytes of a profile file, as
    // opening does after decryption. Bytes that hold no JSON object throw ECorvaneError and
    // change nothing. Nothing is saved.
    void ReadDecrypted(const QByteArray &APlain);

private:
    void ReadDocument();

    TObjectList<TUserInfo> FUserList;
    TUserInfo *FLastUser = nullptr;
};

class TUserManager : public QObject
{
    Q_OBJECT
public:
    using TProc = std::function<void()>;
    using TTextProc = std::function<void(const QString &AText)>;

    // Opens the profile; its last user, if any, becomes current (and the profile is saved).
    // AModel: the service client to sign in with (GetBrevinModel() when null).
    explicit TUserManager(TBrevinModel *AModel = nullptr, QObject *AOwner = nullptr);
    // Remembers the current user and saves the profile.
    ~TUserManager() override;

    // The signed-in (or remembered) user, or null.
    TUserInfo *CurrentUser() const { return FCurrentUser.get(); }
    TUserProfile *UserProfile() const { return FUserProfile.get(); }
    // Raised after Logout (the main window sets it).
    TProc OnLogout() const { return FOnLogoutEvent; }
    void SetOnLogout(TProc AValue) { FOnLogoutEvent = std::move(AValue); }

    // Signs in with e-mail address and password; on success the user (with the token of the
    // answer) becomes current. AFailProc receives the failure text. Either callback may be
    // absent.
    void Login(const QString &AEmail, const QString &APassword, TProc ASuccessProc,
               TTextProc AFailProc = {});
    // Renews a user's sign-in: with e-mail address and password (or without a token) by
    // signing in again, otherwise with the token. On success the new token is stored in
    // UserInfo (not saved). UserInfo must stay alive until a callback runs; the current user
    // may be replaced meanwhile, in which case the token is dropped.
    void LoginRequest(TUserInfo *UserInfo, TProc ASuccessProc, TTextProc AFailProc = {});
    // Renews the current user's sign-in; without one, AFailedProc runs at once with "".
    void CheckOnlineLogin(TProc ASuccessProc, TTextProc AFailedProc = {});
    // Makes a copy of User current (null: no current user); saves the profile.
    void SetCurrentUser(const TUserInfo *User);
    // Forgets the current user's password and token; the profile keeps the e-mail address
    // as last user. Saves the profile, then raises OnLogout (which alone happens when there
    // is no current user).
    void Logout();

private:
    TBrevinModel *Model() const;

    TBrevinModel *FModel;
    std::unique_ptr<TUserInfo> FCurrentUser;
    std::unique_ptr<TUserProfile> FUserProfile;
    TProc FOnLogoutEvent;
};

// The one user manager, created at the first call (user-interface thread).
TUserManager *GetUserManager();
// Frees the user manager (the main window, when it is destroyed); the next call of
// GetUserManager creates a new one.
void FreeUserManager();
