/*
 * Implements the user, project and prototype records: copying and clearing of credentials, parsing
 * of project folder trees and prototypes from service JSON, and the app-sets-first ordering of
 * project lists.
 */
#include "Model/BrevinTypes.h"

#include "Model/BrevinJson.h"

#include <algorithm>

void TUserInfo::Assign(const TUserInfo &UserInfo)
{
    FToken = UserInfo.FToken;
    FEmail = UserInfo.FEmail;
    FPassword = UserInfo.FPassword;
}

void TUserInfo::Clear()
{
    FToken.clear();
    FEmail.clear();
    FPassword.clear();
}

void TUserInfo::ClearKeepEmail()
{
    FToken.clear();
    FPassword.clear();
}

void TBrevinMpProject::ParseFromJson(const nlohmann::ordered_json &AJson)
{
    ParseFromJson(AJson, 0);
}

void TBrevinMpProject::ParseFromJson(const nlohmann::ordered_json &AJson, int ADepth)
{
    Name = BrevinJson::Text(AJson, "name");
    ID = BrevinJson::Text(AJson, "_id");
    IsAppSet = BrevinJson::Bool(AJson, "isAppSet");
    // A plain project returns here without touching AppSets.
    if (!IsAppSet)
        return;
    const BrevinJson::TJson *children = BrevinJson::Member(AJson, "children");
    // A missing or non-array "children" leaves AppSets as it was rather than emptying it.
    if (!children || !children->is_array())
        return;
    // Folders nest a few levels in practice; an answer nested deeper than this is cut
    // there rather than exhausting the stack (here and in every walk of the tree).
    if (ADepth >= MaxFolderDepth)
        return;
    // Emptied first, so parsing the same object again replaces the children instead of adding to
    // them.
    AppSets.clear();
    const std::weak_ptr<TBrevinMpProject> self = weak_from_this();
    for (const auto &element : *children) {
        TBrevinMpProjectPtr child = TBrevinMpProject::Create();
        // The root starts at depth 0, so a folder at depth 64 is created but its children are
        // never read, and its AppSets stays empty.
        child->ParseFromJson(element, ADepth + 1);
        child->Parent = self;
        AppSets.append(child);
    }
}

bool AppSetsFirst(const TBrevinMpProjectPtr &ALeft, const TBrevinMpProjectPtr &ARight)
{
    // False for two app sets and for two plain projects, which makes entries of the same kind
    // compare equal.
    return ALeft->IsAppSet && !ARight->IsAppSet;
}

void SortAppSetsFirst(TBrevinMpProjectList &AList)
{
    std::stable_sort(AList.begin(), AList.end(), AppSetsFirst);
}

void TBrevinPrototype::ParseFromJson(const nlohmann::ordered_json &AJson)
{
    Name = BrevinJson::Text(AJson, "name");
    ID = BrevinJson::Text(AJson, "_id");
    State = BrevinJson::Int(AJson, "state");
    PrototypeType = BrevinJson::Text(AJson, "type");
}

void TPreviewInfo::Clear()
{
    FileName.clear();
    URL.clear();
    Port = 0;
    PID.clear();
    IsDefaultName = false;
}
