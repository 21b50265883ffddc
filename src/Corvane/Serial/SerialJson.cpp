/*
 * Implements the JSON side of the abstract serializer, where every node is a pointer into one
 * nlohmann ordered_json document owned by FRootJson. Writing starts with NewDocument, adds
 * objects, arrays and scalars under RootNode through AddValue, and ends with SaveDocument, which
 * produces compact ASCII text. Reading starts with LoadDocument, which replaces the document;
 * GetChild and Item then navigate it. The Read methods go through ValueOf, which treats a missing
 * member and a JSON null alike as absent, and they throw ECorvaneError when a value's JSON type
 * does not fit.
 */
#include "Corvane/Serial/SerialJson.h"

#include <nlohmann/json.hpp>

#include <cmath>
#include <limits>

// Explicit instantiation matching the extern template in the header, so the base template's code
// for this node type is compiled here.
template class TAbstractSerializer<nlohmann::ordered_json *>;

using json = nlohmann::ordered_json;

namespace
{

std::string Key(const QString &AName)
{
    return AName.toStdString();
}

// Names the member in error messages: an index of 0 or more means an array item, so 3 gives item
// 3; otherwise the name is quoted.
QString MemberLabel(const QString &AName, qsizetype AIndex)
{
    return AIndex >= 0 ? QStringLiteral("item %1").arg(AIndex)
                       : QStringLiteral("\"%1\"").arg(AName);
}

} // namespace

TJsonSerializerBase::TJsonSerializerBase(const TTypeInfo *ARootType)
    : TAbstractSerializer(ARootType), FRootJson(std::make_unique<json>(json::object()))
{
}

TJsonSerializerBase::~TJsonSerializerBase() = default;

void TJsonSerializerBase::NewDocument()
{
    *FRootJson = json::object();
}

TJsonSerializerBase::TNode TJsonSerializerBase::RootNode()
{
    return FRootJson.get();
}

// Nodes are pointers into the document. The walk fills each new child completely before
// it adds the next sibling, so a pointer is used only while its parent does not grow.
TJsonSerializerBase::TNode TJsonSerializerBase::AddValue(TNode AParent, const QString &AName,
                                                         json &&AValue)
{
    // In an array the name is ignored and the value appended. In an object, operator[] creates the
    // key or reuses an existing one, so a repeated name overwrites the earlier value in its first
    // position.
    if (AParent->is_array()) {
        AParent->push_back(std::move(AValue));
        return &AParent->back();
    }
    json &slot = (*AParent)[Key(AName)];
    slot = std::move(AValue);
    return &slot;
}

TJsonSerializerBase::TNode TJsonSerializerBase::AddObject(TNode AParent, const QString &AName)
{
    return AddValue(AParent, AName, json::object());
}

TJsonSerializerBase::TNode TJsonSerializerBase::AddArray(TNode AParent, const QString &AName)
{
    return AddValue(AParent, AName, json::array());
}

void TJsonSerializerBase::WriteInteger(TNode AParent, const QString &AName, qint64 AValue)
{
    AddValue(AParent, AName, json(std::int64_t(AValue)));
}

void TJsonSerializerBase::WriteFloat(TNode AParent, const QString &AName, double AValue)
{
    AddValue(AParent, AName, json(AValue));
}

void TJsonSerializerBase::WriteString(TNode AParent, const QString &AName, const QString &AValue)
{
    AddValue(AParent, AName, json(AValue.toStdString()));
}

TJsonSerializerBase::TNode TJsonSerializerBase::GetChild(TNode AParent, const QString &AName)
{
    // A non-object parent, a missing key and a JSON null all give nullptr, which the caller treats
    // as an absent child.
    if (!AParent->is_object())
        return nullptr;
    const auto it = AParent->find(Key(AName));
    if (it == AParent->end() || it->is_null())
        return nullptr;
    return &*it;
}

bool TJsonSerializerBase::IsObject(TNode ANode)
{
    return ANode->is_object();
}

bool TJsonSerializerBase::IsArray(TNode ANode)
{
    return ANode->is_array();
}

qsizetype TJsonSerializerBase::ItemCount(TNode AArray)
{
    return AArray->is_array() ? qsizetype(AArray->size()) : 0;
}

TJsonSerializerBase::TNode TJsonSerializerBase::Item(TNode AArray, qsizetype AIndex)
{
    // at throws the library's out_of_range exception for an index at or beyond ItemCount.
    return &AArray->at(size_t(AIndex));
}

const json *TJsonSerializerBase::ValueOf(TNode AParent, const QString &AName,
                                         qsizetype AIndex) const
{
    // A non-negative index selects a bounds-checked array item; otherwise the named member is
    // looked up. A parent of the wrong container kind leaves value null, so the member reads as
    // absent.
    const json *value = nullptr;
    if (AIndex >= 0) {
        if (AParent->is_array() && size_t(AIndex) < AParent->size())
            value = &(*AParent)[size_t(AIndex)];
    } else if (AParent->is_object()) {
        const auto it = AParent->find(Key(AName));
        if (it != AParent->end())
            value = &*it;
    }
    return value && !value->is_null() ? value : nullptr;
}

std::optional<qint64> TJsonSerializerBase::ReadInteger(TNode AParent, const QString &AName,
                                                       qsizetype AIndex)
{
    const json *value = ValueOf(AParent, AName, AIndex);
    if (!value)
        return std::nullopt;
    if (value->is_number_unsigned()) {
        const std::uint64_t u = value->get<std::uint64_t>();
        // An unsigned value above the qint64 maximum, such as 2^63, falls through to the throw.
        if (u <= std::uint64_t(std::numeric_limits<qint64>::max()))
            return qint64(u);
    } else if (value->is_number_integer()) {
        return qint64(value->get<std::int64_t>());
    } else if (value->is_number_float()) {
        // A float that holds a whole number in range (1.0, 2e3) is accepted.
        const double d = value->get<double>();
        // The ±9.2e18 bounds keep the conversion inside qint64's range (about 9.22e18). For
        // example, 3.0 reads as 3 and 3.5 throws.
        if (std::isfinite(d) && d == std::trunc(d) && d >= -9.2e18 && d <= 9.2e18)
            return qint64(d);
    }
    throw ECorvaneError(MemberLabel(AName, AIndex) + QStringLiteral(" must be an integer number."));
}

std::optional<double> TJsonSerializerBase::ReadFloat(TNode AParent, const QString &AName,
                                                     qsizetype AIndex)
{
    const json *value = ValueOf(AParent, AName, AIndex);
    if (!value)
        return std::nullopt;
    if (!value->is_number())
        throw ECorvaneError(MemberLabel(AName, AIndex) + QStringLiteral(" must be a number."));
    // get<double> also converts integer values, so 5 reads as 5.0.
    return value->get<double>();
}

std::optional<QString> TJsonSerializerBase::ReadString(TNode AParent, const QString &AName,
                                                       qsizetype AIndex)
{
    const json *value = ValueOf(AParent, AName, AIndex);
    if (!value)
        return std::nullopt;
    if (value->is_string())
        return QString::fromStdString(value->get_ref<const std::string &>());
    if (value->is_boolean())
        return value->get<bool>() ? QStringLiteral("true") : QStringLiteral("false");
    // A number is read as its JSON text, so 42 gives "42" and 1.5 gives "1.5". Arrays and objects
    // fall through to the throw.
    if (value->is_number())
        return QString::fromStdString(value->dump());
    throw ECorvaneError(MemberLabel(AName, AIndex) + QStringLiteral(" must be a text."));
}

void TJsonSerializerBase::LoadDocument(const QByteArray &AText)
{
    try {
        *FRootJson = json::parse(AText.cbegin(), AText.cend());
    } catch (const json::exception &e) {
        *FRootJson = json::object();
        throw ECorvaneError(QStringLiteral("Not a JSON document: ") + QString::fromUtf8(e.what()));
    }
}

QByteArray TJsonSerializerBase::SaveDocument()
{
    const std::string text = FRootJson->dump(-1, ' ', true, json::error_handler_t::replace);
    return QByteArray(text.data(), qsizetype(text.size()));
}
