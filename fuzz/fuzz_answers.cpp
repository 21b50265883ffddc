// Reads arbitrary bytes as an answer of the service and feeds every answer reader. Beyond not
// crashing: the readers keep their promises whatever the answer says (projects in
// app-sets-first order with folders no deeper than the limit, only listable prototypes,
// the task state and the update type matching the code).
#include "Model/BrevinAnswers.h"
#include "Model/BrevinJson.h"

#include <cstdint>
#include <cstdlib>

namespace
{

void Check(bool ACondition)
{
    if (!ACondition)
        std::abort();
}

int FolderDepth(const TBrevinMpProjectList &AList)
{
    int deepest = 0;
    for (const TBrevinMpProjectPtr &project : AList) {
        Check(project != nullptr);
        Check(project->IsAppSet || project->AppSets.isEmpty());
        for (const TBrevinMpProjectPtr &child : project->AppSets)
            Check(child->Parent.lock() == project);
        deepest = std::max(deepest, 1 + FolderDepth(project->AppSets));
    }
    return deepest;
}

} // namespace

extern "C" int LLVMFuzzerTestOneInput(const uint8_t *data, size_t size)
{
    using namespace BrevinAnswers;
    const std::string_view raw(reinterpret_cast<const char *>(data), size);
    BrevinJson::Parse(raw); // the bytes as they came, valid UTF-8 or not

    const QString text = QString::fromUtf8(raw.data(), qsizetype(raw.size()));
    const TUploadAnswer upload = ReadUploadAnswer(text);
    Check(upload.Succeeded || upload.TaskKey.isEmpty());

    const std::optional<TEnvelope> envelope = ReadEnvelope(text);
    if (!envelope) {
        Check(!upload.Succeeded);
        return 0;
    }
    ReadSignIn(*envelope);
    ReadQRCode(*envelope);
    ReadWeChatLogin(*envelope);
    Check(ReadCodeLogin(*envelope).Confirmed);
    Check(!ReadSSOURL(*envelope) || envelope->Code == 0);
    ReadTeams(*envelope);
    ReadCreatedID(*envelope);
    ReadUploadMode(*envelope);
    ReadShouldUpdate(*envelope);

    const TBrevinMpProjectList projects = ReadProjects(*envelope);
    bool plainSeen = false;
    for (const TBrevinMpProjectPtr &project : projects) {
        Check(!(project->IsAppSet && plainSeen));
        plainSeen = plainSeen || !project->IsAppSet;
    }
    Check(FolderDepth(projects) <= TBrevinMpProject::MaxFolderDepth + 1);

    for (const TBrevinPrototypePtr &prototype : ReadPrototypes(*envelope))
        Check(prototype->State == 0 &&
              prototype->PrototypeType == QLatin1String(AxurePrototypeType));

    const std::optional<TCheckUploadZipTaskType> state = ReadTaskState(*envelope);
    Check(state.has_value() == (envelope->Code == 0 || envelope->Code == 2));

    const std::optional<TPluginUpdateAnswer> update = ReadPluginUpdate(*envelope);
    Check(update.has_value() == (envelope->Code == 0 || envelope->Code == 1));
    if (update && envelope->Code == 0)
        Check(update->UpdateType == utNone && update->Text == envelope->Message);
    if (update)
        Check(update->UpdateType != utError);
    return 0;
}
