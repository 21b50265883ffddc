#pragma once

#include "Corvane/Serial/RttiUtils.h"

#include <QString>

#include <vector>

// How a member appears in a document: left out, as an element (a JSON member), or as an
// attribute (meaningful only for XML documents).
enum class TNodeType { ntNone, ntElement, ntAttribute };

// The mapping of one type or member.
struct TMemberMap {
    const TMemberInfo *Member = nullptr; // none for the root
    QString NodeName;                    // the member's name; for the root, the type's name
    QString ItemNodeName;                // "item" for a list
    TNodeType NodeType = TNodeType::ntElement;
    bool isList = false;
    std::vector<TMemberMap> List;    // the mapped type's members (a list's: its item type's)
    const TTypeInfo *Type = nullptr; // the mapped type (for a list member, the list type)
};

// The mapping tree of a root type.
class TTypeMapping
{
public:
    TMemberMap Map;

    // Builds Map for ARootType. Throws ECorvaneError for a class that contains itself.
    void Populate(const TTypeInfo *ARootType);

private:
    void PopulateChildren(const TTypeInfo *AType, std::vector<TMemberMap> &AList,
                          std::vector<const TTypeInfo *> &APath);
};
