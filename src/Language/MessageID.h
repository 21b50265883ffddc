/*
 * Declares every user-visible text once in the BREVIN_MESSAGE_KEYS list and expands that list
 * twice. Here it becomes the TVarnMessageID enumerators, and in MessageID.cpp it becomes the
 * matching name strings, so an identifier's number is both its table index and its name index.
 * TMessageTable holds one QString per identifier. The single global MessageStrings wraps such a
 * table behind a shared mutex. A language load builds a complete table and assigns it in one step,
 * while views and worker threads read single texts by identifier; each read returns a copy taken
 * under the lock, so no caller holds a reference into the table.
 */
#pragma once

#include <QString>

#include <array>
#include <mutex>
#include <shared_mutex>

// The message identifiers, in catalogue order. Each identifier is "msg" followed by its
// catalogue key; every user-visible text is MessageStrings[identifier].
#define BREVIN_MESSAGE_KEYS(X)                                                                     \
    X(OK)                                                                                          \
    X(Cancel)                                                                                      \
    X(Yes)                                                                                         \
    X(No)                                                                                          \
    X(Good)                                                                                        \
    X(AppCaption)                                                                                  \
    X(Back)                                                                                        \
    X(Password)                                                                                    \
    X(Login)                                                                                       \
    X(LoginAddress)                                                                                \
    X(LoginAccountPromt)                                                                           \
    X(LoginWeChat)                                                                                 \
    X(LoginRegister)                                                                               \
    X(LoginForgotPassword)                                                                         \
    X(LoginViewTutorial)                                                                           \
    X(LoginAccountInValidateHint)                                                                  \
    X(LoginAddressInValidateHint)                                                                  \
    X(LoginWeChatScan)                                                                             \
    X(LoginError)                                                                                  \
    X(ErrorAddressHint)                                                                            \
    X(PDAddressHint)                                                                               \
    X(LoginLark)                                                                                   \
    X(TeamSetTeamAndProject)                                                                       \
    X(TeamStart)                                                                                   \
    X(TeamGetTeamInfoFailedHint)                                                                   \
    X(TeamGetProjectInfoFailedHint)                                                                \
    X(NoAxurePreview)                                                                              \
    X(StartUpload)                                                                                 \
    X(MyProjectLabel)                                                                              \
    X(SwitchTeam)                                                                                  \
    X(SwitchAccount)                                                                               \
    X(SwitchPort)                                                                                  \
    X(NewProjectPlaceHolder)                                                                       \
    X(PrivateProject)                                                                              \
    X(TeamProject)                                                                                 \
    X(LatestVersion)                                                                               \
    X(GettingFiles)                                                                                \
    X(CheckingNeedUpdate)                                                                          \
    X(Uploading)                                                                                   \
    X(NoNeedUpload)                                                                                \
    X(UploadSuccess)                                                                               \
    X(ViewProject)                                                                                 \
    X(EmptyProjectName)                                                                            \
    X(NoSelectedProject)                                                                           \
    X(NoSelectedTeam)                                                                              \
    X(NoProject)                                                                                   \
    X(PortInputPlaceHolder)                                                                        \
    X(CreateProjectSuccess)                                                                        \
    X(CreateProjectFailed)                                                                         \
    X(AxureServerError)                                                                            \
    X(CheckUpdateFailed)                                                                           \
    X(UploadFailed)                                                                                \
    X(InputPortError)                                                                              \
    X(NoAppSet)                                                                                    \
    X(AppSet)                                                                                      \
    X(ProjectName)                                                                                 \
    X(ProjectPath)                                                                                 \
    X(AppSetEmpty)                                                                                 \
    X(SearchPlaceholder)                                                                           \
    X(SearchNoResult)                                                                              \
    X(Project)                                                                                     \
    X(Document)                                                                                    \
    X(NoDocument)                                                                                  \
    X(NewDocumentPlacholder)                                                                       \
    X(SelectProject)                                                                               \
    X(SelectDocument)                                                                              \
    X(PreviewFileName)                                                                             \
    X(CheckListTitle)                                                                              \
    X(CheckPreview)                                                                                \
    X(PreviewPort)                                                                                 \
    X(Parsing)                                                                                     \
    X(ClearCache)                                                                                  \
    X(ClearCacheSucceed)                                                                           \
    X(PollingHint)                                                                                 \
    X(BeforeGetHint)                                                                               \
    X(DefaultPrototypeName)                                                                        \
    X(NewProject)                                                                                  \
    X(Refresh)                                                                                     \
    X(Settings)                                                                                    \
    X(Homepage)                                                                                    \
    X(NewVersionHint)                                                                              \
    X(ErrorHint)                                                                                   \
    X(ErrorPrompt)                                                                                 \
    X(Support)                                                                                     \
    X(FeedbackFailedHint)                                                                          \
    X(FeedbackSucceedHint)                                                                         \
    X(Submit)                                                                                      \
    X(PreviewHelpTop)                                                                              \
    X(PreviewHelpCenter)                                                                           \
    X(PreviewURLLeft)                                                                              \
    X(PreviewURLRight)                                                                             \
    X(PublishOnSave)                                                                               \
    X(Language)

// Unscoped on purpose: MessageStrings[msgOK] reads like the table it is.
enum TVarnMessageID : int {
// Each key becomes an enumerator named msg plus the key, numbered from zero in list order: X(OK)
// gives msgOK = 0, X(Cancel) gives msgCancel = 1, and the last key X(Language) gives msgLanguage =
// 92. Moving a key in the list therefore renumbers every identifier after it.
#define BREVIN_MESSAGE_ENUMERATOR(key) msg##key,
    BREVIN_MESSAGE_KEYS(BREVIN_MESSAGE_ENUMERATOR)
#undef BREVIN_MESSAGE_ENUMERATOR
};

inline constexpr int MessageIDCount = msgLanguage + 1;
// Pins the catalogue size so that any change to the key list needs a matching edit here as well;
// the sizes of TMessageTable and of the name array both follow from MessageIDCount.
static_assert(MessageIDCount == 93, "the catalogue has 93 messages");

// One text per identifier.
using TMessageTable = std::array<QString, MessageIDCount>;

// The global message table: empty until the first catalogue is loaded, replaced as a whole by
// each load (TLanguageManager). Views only read it. A language switch on the user-interface
// thread may replace it while a publishing or detection thread reads a text (a failure
// message of the service client), so every access copies under a lock.
class TMessageStrings
{
public:
    // A const copy, so that an assignment to it does not compile (use Set).
    const QString operator[](int AID) const
    {
        // A shared lock lets any number of readers run at once while excluding Set and whole-table
        // assignment, so a text is never read while a language switch is overwriting it.
        std::shared_lock lock(FLock);
        // AID must lie in 0..MessageIDCount-1 (0..92); it is converted to size_t and used as a
        // plain std::array index. The QString is copied into the return value before the lock is
        // released, so the caller keeps a valid text even if the table is replaced right after.
        return FTable[size_t(AID)];
    }
    void Set(int AID, const QString &AText)
    {
        // An exclusive lock waits for current readers to finish and blocks new ones while the
        // single entry is written; the same index range as the reader applies.
        std::unique_lock lock(FLock);
        FTable[size_t(AID)] = AText;
    }
    // A copy of the whole table.
    TMessageTable Snapshot() const
    {
        std::shared_lock lock(FLock);
        // All 93 strings are copied under one shared lock, so the snapshot comes from a single
        // table state and cannot mix texts of two languages, as copying entry by entry through
        // operator[] could.
        return FTable;
    }
    TMessageStrings &operator=(const TMessageTable &ATable)
    {
        // Replaces every entry under one exclusive lock: a reader on another thread sees either
        // the whole old table or the whole new one, never some entries of each.
        std::unique_lock lock(FLock);
        FTable = ATable;
        return *this;
    }

private:
    // Mutable so the const readers operator[] and Snapshot can still take the lock.
    mutable std::shared_mutex FLock;
    // Default-constructed, so every entry is an empty QString until the first assignment or Set.
    TMessageTable FTable;
};

// Defined once in MessageID.cpp; every translation unit that includes this header shares this one
// table.
extern TMessageStrings MessageStrings;

// The identifier's name, such as "msgOK".
QString MessageIDName(TVarnMessageID AID);
// The identifier's catalogue key: its name without the leading "msg", such as "OK".
QString MessageKey(TVarnMessageID AID);
