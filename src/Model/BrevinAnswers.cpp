/*
 * Turns the text of a service reply into typed answers in two steps. ReadEnvelope parses the JSON
 * and splits off the integer code, the message and the payload. Each Read function then picks its
 * fields out of that envelope's payload, giving empty lists for payloads of the wrong shape and an
 * empty optional for codes it does not handle. ReadUploadAnswer runs both steps itself on raw
 * text.
 */
#include "Model/BrevinAnswers.h"

#include <cmath>

namespace BrevinAnswers
{

using BrevinJson::Member;
using BrevinJson::Path;
using BrevinJson::TJson;

namespace
{

// An integer "code": a JSON integer, or a number without a fraction ("0.0" is 0). A text,
// null, a Boolean, an array, an object or a fraction is not.
bool IsIntegerCode(const TJson &ACode)
{
    // For example 2 and 2.0 pass, while 2.5, infinity and NaN fail, because only a finite value
    // equal to its own truncation counts.
    if (ACode.is_number_integer())
        return true;
    if (!ACode.is_number_float())
        return false;
    const double value = ACode.get<double>();
    return std::isfinite(value) && std::trunc(value) == value;
}

} // namespace

std::optional<TEnvelope> ReadEnvelope(const QString &AText)
{
    std::optional<TJson> json = BrevinJson::Parse(AText);
    // A reply that does not parse, or whose top level is an array, number or text, has no
    // envelope.
    if (!json || !json->is_object())
        return std::nullopt;
    const TJson *code = Member(*json, "code");
    // A missing code is accepted, but a present one that is not an integer, such as the text "0"
    // or 1.5, rejects the whole reply.
    if (code && !IsIntegerCode(*code))
        return std::nullopt;
    TEnvelope envelope;
    envelope.Code = BrevinJson::Int(code);
    envelope.Message = BrevinJson::Text(*json, "message");
    // The payload is moved out because the parsed document is local and discarded on return;
    // without a payload member the envelope keeps its default payload.
    if (auto it = json->find("payload"); it != json->end())
        envelope.Payload = std::move(*it);
    return envelope;
}

TSignInAnswer ReadSignIn(const TEnvelope &AEnvelope)
{
    const TJson &payload = AEnvelope.Payload;
    TSignInAnswer answer;
    answer.Token = BrevinJson::Text(payload, "token");
    answer.UserID = BrevinJson::Int(Path(payload, {"user", "id"}));
    answer.DefaultBrevinTeamID = BrevinJson::Text(Path(payload, {"user", "defaultBrevinTeamID"}));
    return answer;
}

TQRCodeAnswer ReadQRCode(const TEnvelope &AEnvelope)
{
    return {BrevinJson::Text(AEnvelope.Payload, "ticket"),
            BrevinJson::Text(AEnvelope.Payload, "QRCodeURL")};
}

namespace
{

TExternalLoginAnswer ReadUserAndToken(const TJson &APayload, bool AConfirmed)
{
    TExternalLoginAnswer answer;
    answer.Confirmed = AConfirmed;
    answer.Email = BrevinJson::Text(Path(APayload, {"user", "email"}));
    answer.Token = BrevinJson::Text(APayload, "token");
    return answer;
}

} // namespace

TExternalLoginAnswer ReadWeChatLogin(const TEnvelope &AEnvelope)
{
    // The login counts as confirmed when the payload's wxCode is nonzero.
    return ReadUserAndToken(AEnvelope.Payload, BrevinJson::Int(AEnvelope.Payload, "wxCode") != 0);
}

TExternalLoginAnswer ReadCodeLogin(const TEnvelope &AEnvelope)
{
    return ReadUserAndToken(AEnvelope.Payload, true);
}

bool ReadSSOURL(const TEnvelope &AEnvelope)
{
    // True only when the code is 0 and the payload itself, not a member of it, is the text "bar".
    return AEnvelope.Code == 0 && BrevinJson::Text(&AEnvelope.Payload) == QLatin1String("bar");
}

QList<TTeam> ReadTeams(const TEnvelope &AEnvelope)
{
    QList<TTeam> teams;
    if (!AEnvelope.Payload.is_array())
        return teams;
    for (const TJson &element : AEnvelope.Payload)
        teams.append(TTeam{BrevinJson::Text(element, "name"), BrevinJson::Text(element, "id")});
    return teams;
}

TBrevinMpProjectList ReadProjects(const TEnvelope &AEnvelope)
{
    TBrevinMpProjectList projects;
    const TJson *apps = Member(AEnvelope.Payload, "apps");
    if (!apps || !apps->is_array())
        return projects;
    for (const TJson &element : *apps) {
        TBrevinMpProjectPtr project = TBrevinMpProject::Create();
        project->ParseFromJson(element);
        projects.append(project);
    }
    SortAppSetsFirst(projects);
    return projects;
}

TBrevinPrototypeList ReadPrototypes(const TEnvelope &AEnvelope)
{
    TBrevinPrototypeList prototypes;
    if (!AEnvelope.Payload.is_array())
        return prototypes;
    for (const TJson &element : AEnvelope.Payload) {
        TBrevinPrototypePtr prototype = TBrevinPrototype::Create();
        prototype->ParseFromJson(element);
        // Only prototypes whose type is AxurePrototypeType and whose State is 0 are kept; every
        // other parsed element is dropped.
        if (prototype->PrototypeType == QLatin1String(AxurePrototypeType) && prototype->State == 0)
            prototypes.append(prototype);
    }
    return prototypes;
}

QString ReadCreatedID(const TEnvelope &AEnvelope)
{
    return BrevinJson::Text(AEnvelope.Payload, "_id");
}

TCheckPageHashType ReadUploadMode(const TEnvelope &AEnvelope)
{
    const QString mode = BrevinJson::Text(AEnvelope.Payload, "uploadMode");
    if (mode == QLatin1String("full"))
        return umFull;
    if (mode == QLatin1String("patch"))
        return umPatch;
    return umNone;
}

std::optional<TCheckUploadZipTaskType> ReadTaskState(const TEnvelope &AEnvelope)
{
    // Code 0 means the task is still running and 2 that it is finished; any other code, such as 1,
    // yields no state, so the caller can tell it apart from both.
    switch (AEnvelope.Code) {
    case 0:
        return tsRunning;
    case 2:
        return tsFinished;
    default:
        return std::nullopt;
    }
}

std::optional<TPluginUpdateAnswer> ReadPluginUpdate(const TEnvelope &AEnvelope)
{
    if (AEnvelope.Code == 0)
        return TPluginUpdateAnswer{utNone, AEnvelope.Message, QString()};
    // Code 0 means no update and keeps the reply's message; a code other than 0 or 1 yields no
    // answer.
    if (AEnvelope.Code != 1)
        return std::nullopt;
    TPluginUpdateAnswer answer;
    // Stars 1, 3 and 5 map to normal, important and forced updates; any other value, such as 2,
    // leaves utNone even though the code was 1.
    switch (BrevinJson::Int(AEnvelope.Payload, "stars")) {
    case 1:
        answer.UpdateType = utNormal;
        break;
    case 3:
        answer.UpdateType = utImportant;
        break;
    case 5:
        answer.UpdateType = utForce;
        break;
    default:
        answer.UpdateType = utNone;
        break;
    }
    answer.Text = BrevinJson::Text(AEnvelope.Payload, "downloadURL");
    answer.Version = BrevinJson::Text(AEnvelope.Payload, "version");
    return answer;
}

bool ReadShouldUpdate(const TEnvelope &AEnvelope)
{
    return BrevinJson::Bool(AEnvelope.Payload, "shouldUpdate");
}

TUploadAnswer ReadUploadAnswer(const QString &AText)
{
    TUploadAnswer answer;
    const std::optional<TEnvelope> envelope = ReadEnvelope(AText);
    if (!envelope)
        return answer;
    answer.Message = envelope->Message;
    // The message is kept whenever the reply parsed, even for a failing code, but success needs
    // code 0 and an object payload.
    if (envelope->Code != 0 || !envelope->Payload.is_object())
        return answer;
    answer.Succeeded = true;
    answer.TaskKey = BrevinJson::Text(envelope->Payload, "taskKey");
    return answer;
}

} // namespace BrevinAnswers
