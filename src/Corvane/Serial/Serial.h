/*
 * Walks an object graph against a member map that the constructor builds once from the root class
 * description. Writing runs NewDocument, then WriteMembers recursing through WriteList and
 * WriteScalar, then SaveDocument. Reading runs LoadDocument, then ReadMembers, ReadStructured,
 * ReadList and ReadScalar. The document lives in the subclass between those format calls, so the
 * calls of one serialize or deserialize must not be interleaved. Objects made while reading are
 * held by TOwned until they are handed to their owner, so an exception releases them.
 */
#pragma once

// The format-independent walk of the serializers: an object graph, described by
// TClassBuilder registrations (RttiUtils.h), is written into a document tree and read
// back from one. A format derives from TAbstractSerializer<TNode> and supplies the node
// operations; TJsonSerializer (SerialJson.h) is the JSON one.

#include "Corvane/Error.h"
#include "Corvane/Serial/RttiUtils.h"
#include "Corvane/Serial/SvSerializerRtti.h"

#include <QByteArray>
#include <QString>

#include <memory>
#include <optional>
#include <type_traits>

template <typename TNode> class TAbstractSerializer
{
    static_assert(std::is_pointer_v<TNode>, "nodes are handed around as pointers (nullptr: none)");

public:
    explicit TAbstractSerializer(const TTypeInfo *ARootType) : FRootType(ARootType)
    {
        // Only a class root gets past this check, so RootNode is always read as an object.
        if (ARootType->Kind != TTypeKind::tkClass)
            throw ECorvaneError(
                QStringLiteral("Type not Supported, yet...: the root must be a class"));
        FMemberMap.Populate(ARootType);
    }
    virtual ~TAbstractSerializer() = default;
    TAbstractSerializer(const TAbstractSerializer &) = delete;
    TAbstractSerializer &operator=(const TAbstractSerializer &) = delete;

    const TTypeMapping &MemberMap() const { return FMemberMap; }

protected:
    // The text of the document made from AValue, an object of the root type.
    QByteArray SerializeObject(const void *AValue)
    {
        NewDocument();
        // The member map drives the walk; members whose NodeType is ntNone are never written.
        WriteMembers(AValue, FMemberMap.Map.List, RootNode());
        return SaveDocument();
    }

    // A new object of the root type filled from AText; the caller releases it with
    // FRootType->Destroy. Throws ECorvaneError for a text that is not a document and for
    // any structure error; no partial object escapes.
    void *DeserializeObject(const QByteArray &AText)
    {
        LoadDocument(AText);
        TNode root = RootNode();
        // Checked before any object is created, so rejecting the document allocates nothing.
        if (!root || !IsObject(root))
            throw ECorvaneError(QStringLiteral("The document is not an object."));
        // If ReadMembers throws, the TOwned destructor destroys the partly filled object; Release
        // hands it out only after a complete read.
        TOwned object(FRootType);
        ReadMembers(object.Get(), FMemberMap.Map.List, root);
        return object.Release();
    }

    // ---- format operations ----------------------------------------------------------------
    virtual void NewDocument() = 0;
    virtual TNode RootNode() = 0;
    // Adding to an array ignores AName.
    virtual TNode AddObject(TNode AParent, const QString &AName) = 0;
    virtual TNode AddArray(TNode AParent, const QString &AName) = 0;
    virtual void WriteInteger(TNode AParent, const QString &AName, qint64 AValue) = 0;
    virtual void WriteFloat(TNode AParent, const QString &AName, double AValue) = 0;
    virtual void WriteString(TNode AParent, const QString &AName, const QString &AValue) = 0;
    // The child of that name; nullptr when there is none (or it is null).
    virtual TNode GetChild(TNode AParent, const QString &AName) = 0;
    virtual bool IsObject(TNode ANode) = 0;
    virtual bool IsArray(TNode ANode) = 0;
    virtual qsizetype ItemCount(TNode AArray) = 0;
    virtual TNode Item(TNode AArray, qsizetype AIndex) = 0;
    // Scalars by name (AIndex -1) or by array index: nothing when absent or null; throws
    // ECorvaneError when the value cannot be taken as that type.
    virtual std::optional<qint64> ReadInteger(TNode AParent, const QString &AName,
                                              qsizetype AIndex) = 0;
    virtual std::optional<double> ReadFloat(TNode AParent, const QString &AName,
                                            qsizetype AIndex) = 0;
    virtual std::optional<QString> ReadString(TNode AParent, const QString &AName,
                                              qsizetype AIndex) = 0;
    // Throws ECorvaneError when AText is not a document of the format.
    virtual void LoadDocument(const QByteArray &AText) = 0;
    virtual QByteArray SaveDocument() = 0;

    TTypeMapping FMemberMap;
    const TTypeInfo *FRootType;

private:
    // An object made with its type's Create, released unless handed on.
    class TOwned
    {
    public:
        explicit TOwned(const TTypeInfo *AType) : FType(AType)
        {
            // Create is empty for types without a default constructor (RttiUtils.h), which then
            // cannot be created while reading.
            if (!AType->Create)
                throw ECorvaneError(
                    QStringLiteral("Cannot create an object of %1").arg(AType->Name));
            FObject = AType->Create();
        }
        ~TOwned()
        {
            // After Release, FObject is null and Destroy is skipped.
            if (FObject)
                FType->Destroy(FObject);
        }
        TOwned(const TOwned &) = delete;
        TOwned &operator=(const TOwned &) = delete;
        void *Get() const { return FObject; }
        void *Release()
        {
            void *p = FObject;
            FObject = nullptr;
            return p;
        }

    private:
        const TTypeInfo *FType;
        void *FObject = nullptr;
    };

    static bool IsStructuredType(const TTypeInfo *AType)
    {
        return AType->Kind == TTypeKind::tkClass || AType->Kind == TTypeKind::tkList;
    }

    // ---- writing ---------------------------------------------------------------------------

    void WriteMembers(const void *AObject, const std::vector<TMemberMap> &AList, TNode ANode)
    {
        for (const TMemberMap &map : AList) {
            if (map.NodeType == TNodeType::ntNone)
                continue;
            const TMemberInfo *member = map.Member;
            if (map.isList) {
                // A property getter can return nullptr; no array is written then, while an empty
                // list writes an empty array.
                const void *list = member->GetObject(AObject);
                if (list)
                    WriteList(list, map, AddArray(ANode, map.NodeName));
            } else if (IsStructuredType(map.Type)) {
                const void *child = member->GetObject(AObject);
                // This leaves the member out of the document, and reading it back leaves the
                // member as the constructor made it.
                if (child) // an empty reference is left out
                    WriteMembers(child, map.List, AddObject(ANode, map.NodeName));
            } else {
                WriteScalar(ANode, map.NodeName, map.Type, member->GetValue(AObject));
            }
        }
    }

    void WriteList(const void *AList, const TMemberMap &AMap, TNode AArray)
    {
        const TTypeInfo *itemType = AMap.Type->ItemType();
        const qsizetype count = AMap.Type->ListCount(AList);
        for (qsizetype i = 0; i < count; ++i) {
            if (itemType->Kind == TTypeKind::tkClass) {
                // Null items are skipped, so the array can be shorter than ListCount.
                const void *item = AMap.Type->ListObject(AList, i);
                if (item)
                    WriteMembers(item, AMap.List, AddObject(AArray, AMap.ItemNodeName));
            } else {
                WriteScalar(AArray, AMap.ItemNodeName, itemType, AMap.Type->ListValue(AList, i));
            }
        }
    }

    void WriteScalar(TNode ANode, const QString &AName, const TTypeInfo *AType,
                     const TScalar &AValue)
    {
        switch (AType->Kind) {
        case TTypeKind::tkInteger:
        case TTypeKind::tkInt64:
            WriteInteger(ANode, AName, std::get<qint64>(AValue));
            return;
        case TTypeKind::tkFloat:
            WriteFloat(ANode, AName, std::get<double>(AValue));
            return;
        case TTypeKind::tkString:
            WriteString(ANode, AName, std::get<QString>(AValue));
            return;
        case TTypeKind::tkEnumeration: {
            const qint64 value = std::get<qint64>(AValue);
            QString name = AType->EnumName(value);
            // A value without a name is written as its decimal number, for example 7 as "7".
            WriteString(ANode, AName, name.isEmpty() ? QString::number(value) : name);
            return;
        }
        default:
            // Class and list kinds never reach this point, because WriteMembers and WriteList
            // route them elsewhere.
            throw ECorvaneError(QStringLiteral("Type not Supported, yet...") + AType->Name);
        }
    }

    // ---- reading ---------------------------------------------------------------------------

    // Fills AObject from ANode; the number of members that were read.
    int ReadMembers(void *AObject, const std::vector<TMemberMap> &AList, TNode ANode)
    {
        int read = 0;
        for (const TMemberMap &map : AList) {
            if (map.NodeType == TNodeType::ntNone)
                continue;
            const TMemberInfo *member = map.Member;
            if (IsStructuredType(map.Type)) {
                TNode child = GetChild(ANode, map.NodeName);
                // An absent or null node leaves the member as it was and is not counted.
                if (!child)
                    continue;
                // A node of the wrong kind, such as an object where a list is mapped, aborts the
                // whole read.
                if (map.isList ? !IsArray(child) : !IsObject(child))
                    throw ECorvaneError(QStringLiteral("\"%1\" must be an %2.")
                                            .arg(map.NodeName, map.isList
                                                                   ? QStringLiteral("array")
                                                                   : QStringLiteral("object")));
                // Objects held by value, through a non-empty unique_ptr or from a getter are
                // filled in place.
                if (void *current = member->GetObject(AObject)) {
                    ReadStructured(current, map, child);
                    ++read;
                } else if (member->SetObject && map.Type->Create) {
                    // A new object is kept only when something could be read into it.
                    TOwned fresh(map.Type);
                    // An empty object {} reads 0 members, so the fresh object is destroyed and the
                    // member stays empty. A list always counts 1, so even [] installs a new list.
                    if (ReadStructured(fresh.Get(), map, child) > 0) {
                        member->SetObject(AObject, fresh.Release());
                        ++read;
                    }
                }
            } else {
                // ReadScalar runs even without a setter, so a badly typed value under a read-only
                // property still throws.
                const std::optional<TScalar> value = ReadScalar(ANode, map.NodeName, -1, map.Type);
                if (value && member->SetValue) {
                    // For a qint32 member, SetValue throws "Integer out of range" when the value
                    // does not fit in 32 bits.
                    member->SetValue(AObject, *value);
                    ++read;
                }
            }
        }
        return read;
    }

    int ReadStructured(void *AObject, const TMemberMap &AMap, TNode ANode)
    {
        if (AMap.isList) {
            ReadList(AObject, AMap, ANode);
            // Returns 1 whatever the item count, so an empty array still counts as read.
            return 1;
        }
        return ReadMembers(AObject, AMap.List, ANode);
    }

    void ReadList(void *AList, const TMemberMap &AMap, TNode AArray)
    {
        const TTypeInfo *listType = AMap.Type;
        const TTypeInfo *itemType = listType->ItemType();
        // The array replaces the list's contents; only an absent node, handled in ReadMembers,
        // leaves the list untouched.
        listType->ListClear(AList);
        const qsizetype count = ItemCount(AArray);
        for (qsizetype i = 0; i < count; ++i) {
            if (itemType->Kind == TTypeKind::tkClass) {
                TNode node = Item(AArray, i);
                // A null item or a non-object item in a class list aborts the read.
                if (!node || !IsObject(node))
                    throw ECorvaneError(
                        QStringLiteral("The items of \"%1\" must be objects.").arg(AMap.NodeName));
                TOwned item(itemType);
                ReadMembers(item.Get(), AMap.List, node);
                // The list takes the item over, so TOwned no longer releases it.
                listType->ListAddObject(AList, item.Release());
            } else if (const std::optional<TScalar> value =
                           ReadScalar(AArray, AMap.ItemNodeName, i, itemType)) {
                // Absent or null scalar items are dropped, so [1, null, 2] gives two items.
                listType->ListAddValue(AList, *value);
            }
        }
    }

    // AIndex -1 reads the child named AName; an index of 0 or more reads that array item.
    std::optional<TScalar> ReadScalar(TNode ANode, const QString &AName, qsizetype AIndex,
                                      const TTypeInfo *AType)
    {
        switch (AType->Kind) {
        case TTypeKind::tkInteger:
        case TTypeKind::tkInt64:
            if (const std::optional<qint64> v = ReadInteger(ANode, AName, AIndex))
                return TScalar(*v);
            return std::nullopt;
        case TTypeKind::tkFloat:
            if (const std::optional<double> v = ReadFloat(ANode, AName, AIndex))
                return TScalar(*v);
            return std::nullopt;
        case TTypeKind::tkString:
            if (std::optional<QString> v = ReadString(ANode, AName, AIndex))
                return TScalar(std::move(*v));
            return std::nullopt;
        case TTypeKind::tkEnumeration: {
            const std::optional<QString> name = ReadString(ANode, AName, AIndex);
            if (!name)
                return std::nullopt;
            // Names are matched ignoring case, and a name that is not a value of the type throws
            // rather than being skipped.
            const std::optional<qint64> v = AType->EnumValue(*name);
            if (!v)
                throw ECorvaneError(
                    QStringLiteral("\"%1\" is not a value of %2.").arg(*name, AType->Name));
            return TScalar(*v);
        }
        default:
            // Class and list kinds never reach this point, because ReadMembers and ReadList handle
            // them before calling ReadScalar.
            throw ECorvaneError(QStringLiteral("Type not Supported, yet...") + AType->Name);
        }
    }
};
