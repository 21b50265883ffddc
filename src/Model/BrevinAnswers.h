#pragma once

#include "Model/BrevinJson.h"
#include "Model/BrevinTypes.h"

#include <QList>
#include <QString>

#include <optional>

// Readers of the service's answers: pure functions from the answer text to records, used by
// the service client and by the publishing pipeline. Every answer is an envelope
//     {"code": <integer>, "message": <text>, "payload": <object, array or text>}
// where a missing "code" reads as 0. None of these throws, whatever the text.
namespace BrevinAnswers
{

struct TEnvelope {
    int Code = 0;
    QString Message;
    BrevinJson::TJson Payload; // null when the answer has no "payload"
};

// The envelope of an answer; std::nullopt when the text is not a JSON object or its "code"
// is there but is no integer (a text such as "0", null, a Boolean, an array, an object or a
// number with a fraction): such an answer is malformed, neither a success nor a refusal.
std::optional<TEnvelope> ReadEnvelope(const QString &AText);

// Sign-in and token check: "payload" / "token", "payload" / "user" / "id" and
// "payload" / "user" / "defaultBrevinTeamID".
struct TSignInAnswer {
    QString Token;
    qint32 UserID = 0;
    QString DefaultBrevinTeamID;
};
TSignInAnswer ReadSignIn(const TEnvelope &AEnvelope);

// The WeChat ticket and the address of its QR picture.
struct TQRCodeAnswer {
    QString Ticket;
    QString QRCodeURL;
};
TQRCodeAnswer ReadQRCode(const TEnvelope &AEnvelope);

// A sign-in confirmed elsewhere (WeChat, Lark, single sign-on): "payload" / "user" / "email"
// and "payload" / "token". Confirmed tells, for WeChat, whether "payload" / "wxCode" is not 0;
// the code checks of Lark and single sign-on are always confirmed when the code is 0.
struct TExternalLoginAnswer {
    bool Confirmed = false;
    QString Email;
    QString Token;
};
TExternalLoginAnswer ReadWeChatLogin(const TEnvelope &AEnvelope);
TExternalLoginAnswer ReadCodeLogin(const TEnvelope &AEnvelope);

// True exactly when "code" is 0 and "payload" read as a text is "bar".
bool ReadSSOURL(const TEnvelope &AEnvelope);

// The teams of "payload" (an array of {"name", "id"}), in order.
QList<TTeam> ReadTeams(const TEnvelope &AEnvelope);

// The projects and app sets of "payload" / "apps", in app-sets-first order.
TBrevinMpProjectList ReadProjects(const TEnvelope &AEnvelope);

// The prototypes of "payload" (an array) whose type is "sub-axure-app" and whose state is 0.
TBrevinPrototypeList ReadPrototypes(const TEnvelope &AEnvelope);
// The one prototype type that the plug-in lists and publishes into.
inline constexpr const char *AxurePrototypeType = "sub-axure-app";

// "payload" / "_id" of a created project or prototype.
QString ReadCreatedID(const TEnvelope &AEnvelope);

// "payload" / "uploadMode": exactly "full" or "patch"; anything else is umNone.
TCheckPageHashType ReadUploadMode(const TEnvelope &AEnvelope);

// Code 0: still running; code 2: finished; any other code: std::nullopt (a failure).
std::optional<TCheckUploadZipTaskType> ReadTaskState(const TEnvelope &AEnvelope);

// Code 0: utNone with "message"; code 1: the type from "payload" / "stars" (1 normal,
// 3 important, 5 forced, anything else none) with "payload" / "downloadURL";
// any other code: std::nullopt (a failure).
struct TPluginUpdateAnswer {
    TPluginUpdateType UpdateType = utNone;
    QString Text;
    QString Version; // "payload" / "version" of the offered version, when given
};
std::optional<TPluginUpdateAnswer> ReadPluginUpdate(const TEnvelope &AEnvelope);

// "payload" / "shouldUpdate" as a Boolean.
bool ReadShouldUpdate(const TEnvelope &AEnvelope);

// The answer of a package upload, read by the publishing pipeline: code 0 with an object
// "payload" gives its "taskKey"; a code other than 0 or no payload is a failure whose
// message is "message" (empty when there is none); a malformed answer (see ReadEnvelope) is
// a failure with an empty message.
struct TUploadAnswer {
    bool Succeeded = false;
    QString TaskKey;
    QString Message;
};
TUploadAnswer ReadUploadAnswer(const QString &AText);

} // namespace BrevinAnswers
