/*
 * Builds the TMemberMap tree that says how a root type and its members map to document nodes.
 * Populate resets Map to the root entry, then PopulateChildren recurses through class types,
 * entering a list through its item type, and adds one entry per mapped member. A path stack of the
 * classes being expanded detects a class that contains itself.
 */
#include "Corvane/Serial/SvSerializerRtti.h"

#include <algorithm>

namespace
{

bool IsClass(const TTypeInfo *AType)
{
    return AType->Kind == TTypeKind::tkClass;
}
bool IsList(const TTypeInfo *AType)
{
    return AType->Kind == TTypeKind::tkList;
}

// Fields always; a property of a class or list type when readable, any other property
// only when it can be read and written.
bool IsMapped(const TMemberInfo &AMember)
{
    if (!AMember.IsProperty)
        return true;
    const TTypeInfo *type = AMember.Type();
    if (IsClass(type) || IsList(type))
        return AMember.Readable;
    return AMember.Readable && AMember.Writable;
}

} // namespace

void TTypeMapping::Populate(const TTypeInfo *ARootType)
{
    // Resetting first keeps entries from an earlier Populate call out of the new tree.
    Map = TMemberMap();
    Map.Member = nullptr;
    Map.NodeName = ARootType->Name;
    // "TList<TItem>" becomes "TList.TItem.".
    Map.NodeName.replace(QLatin1Char('<'), QLatin1Char('.'))
        .replace(QLatin1Char('>'), QLatin1Char('.'));
    Map.Type = ARootType;
    Map.isList = IsList(ARootType);
    if (Map.isList)
        Map.ItemNodeName = QStringLiteral("item");
    std::vector<const TTypeInfo *> path;
    PopulateChildren(ARootType, Map.List, path);
}

void TTypeMapping::PopulateChildren(const TTypeInfo *AType, std::vector<TMemberMap> &AList,
                                    std::vector<const TTypeInfo *> &APath)
{
    const TTypeInfo *type = AType;
    // For a list, the children describe the item type's members.
    if (IsList(type))
        type = type->ItemType();
    // Scalars and enumerations have no children.
    if (!IsClass(type))
        return;
    // A type already on the path would recurse without end. A class with a member of its own type,
    // or a list of it, throws here.
    if (std::find(APath.begin(), APath.end(), type) != APath.end())
        throw ECorvaneError(
            QStringLiteral("Type not Supported, yet...: %1 contains itself").arg(type->Name));
    APath.push_back(type);

    // First the fields, then the properties, each in registration order.
    for (const bool properties : {false, true}) {
        for (const TMemberInfo &member : type->Members) {
            if (member.IsProperty != properties || !IsMapped(member))
                continue;
            TMemberMap map;
            map.Member = &member;
            map.NodeName = member.Name;
            map.NodeType = TNodeType::ntElement;
            map.Type = member.Type();
            map.isList = IsList(map.Type);
            if (map.isList)
                map.ItemNodeName = QStringLiteral("item");
            // The children are filled before the entry is moved into AList, so each entry is
            // complete when added.
            PopulateChildren(map.Type, map.List, APath);
            AList.push_back(std::move(map));
        }
    }
    // Popping lets sibling members use the same type without counting as self-containment.
    APath.pop_back();
}
