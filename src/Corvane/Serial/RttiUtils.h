#pragma once

// Run-time descriptions of the classes that the serializers walk.
//
// C++ has no field reflection, so a serializable class describes its public members
// itself, in declaration order, with a static function:
//
//     class TTeamData {
//     public:
//         QString TeamID;
//         static void DescribeClass(TClassBuilder<TTeamData> &B) { B.Field("TeamID",
//         &TTeamData::TeamID); }
//     };
//
// Members are fields (pointer to data member) or properties (getter, optional setter).
// Supported member types:
//   - scalars: qint32 (int), qint64, double, float, QString, bool, enumerations declared
//     with Q_ENUM / Q_ENUM_NS (written by value name);
//   - described classes: held by value, as std::unique_ptr<C> (an owning, possibly empty
//     reference) or, for properties, returned by a getter as C * or C &;
//   - lists: classes derived from TObjectList<C> (items of a described class) and
//     std::vector<V> / QList<V> of a scalar V.
// Any other member type is rejected at compile time ("Type not Supported, yet...").
// A class needs a public parameterless constructor to be created by a reader.

#include "Corvane/Error.h"
#include "Corvane/ObjectList.h"

#include <QList>
#include <QMetaEnum>
#include <QMetaType>
#include <QString>

#include <functional>
#include <limits>
#include <memory>
#include <optional>
#include <type_traits>
#include <variant>
#include <vector>

enum class TTypeKind { tkInteger, tkInt64, tkFloat, tkString, tkEnumeration, tkClass, tkList };

// A scalar in transit between an object and a document: integers and enumerations as
// qint64 (an enumeration by its value), floats as double, strings as QString.
using TScalar = std::variant<qint64, double, QString>;

class TTypeInfo;
using TTypeInfoGetter = const TTypeInfo *(*)();

// One public member of a described class.
struct TMemberInfo {
    QString Name;
    bool IsProperty = false;
    bool Readable = true;
    bool Writable = false;
    TTypeInfoGetter Type = nullptr;
    // Scalar members.
    std::function<TScalar(const void *AObject)> GetValue;
    std::function<void(void *AObject, const TScalar &AValue)> SetValue;
    // Class and list members: the member's object, nullptr for an empty reference.
    std::function<void *(const void *AObject)> GetObject;
    // Assignable class members: the member takes over AValue, a new object of its class
    // made with Type()->Create. Empty when the member cannot be assigned.
    std::function<void(void *AObject, void *AValue)> SetObject;
};

// The description of one type.
class TTypeInfo
{
public:
    QString Name;
    TTypeKind Kind = TTypeKind::tkInteger;

    // tkEnumeration: value <-> name ("False"/"True" for bool). EnumName gives the empty
    // text for a value without a name; EnumValue compares names ignoring case.
    std::function<QString(qint64)> EnumName;
    std::function<std::optional<qint64>(const QString &)> EnumValue;

    // tkClass: the members in registration order; a new object and its release.
    std::vector<TMemberInfo> Members;
    std::function<void *()> Create;
    std::function<void(void *)> Destroy;

    // tkList: the item type and the list operations.
    TTypeInfoGetter ItemType = nullptr;
    std::function<void(void *)> ListClear;
    std::function<qsizetype(const void *)> ListCount;
    std::function<void *(const void *, qsizetype)> ListObject; // class items
    std::function<TScalar(const void *, qsizetype)> ListValue; // scalar items
    std::function<void(void *, void *)> ListAddObject;         // takes the item over
    std::function<void(void *, const TScalar &)> ListAddValue;
};

template <class T> class TClassBuilder;

template <class T> const TTypeInfo *TypeInfoOf();

namespace SerialDetail
{

template <class T> inline constexpr bool AlwaysFalse = false;

[[noreturn]] inline void RaiseOutOfRange(qint64 AValue)
{
    throw ECorvaneError(QStringLiteral("Integer out of range: %1").arg(AValue));
}

// ---- scalars ----------------------------------------------------------------------------------

template <class V, class Enable = void> struct TScalarTraits {
    static constexpr bool Supported = false;
};

template <> struct TScalarTraits<qint32> {
    static constexpr bool Supported = true;
    static constexpr TTypeKind Kind = TTypeKind::tkInteger;
    static QString Name() { return QStringLiteral("Integer"); }
    static TScalar To(qint32 AValue) { return qint64(AValue); }
    static qint32 From(const TScalar &AValue)
    {
        const qint64 v = std::get<qint64>(AValue);
        if (v < std::numeric_limits<qint32>::min() || v > std::numeric_limits<qint32>::max())
            RaiseOutOfRange(v);
        return qint32(v);
    }
};

template <> struct TScalarTraits<qint64> {
    static constexpr bool Supported = true;
    static constexpr TTypeKind Kind = TTypeKind::tkInt64;
    static QString Name() { return QStringLiteral("Int64"); }
    static TScalar To(qint64 AValue) { return AValue; }
    static qint64 From(const TScalar &AValue) { return std::get<qint64>(AValue); }
};

template <class F> struct TScalarTraits<F, std::enable_if_t<std::is_floating_point_v<F>>> {
    static constexpr bool Supported = true;
    static constexpr TTypeKind Kind = TTypeKind::tkFloat;
    static QString Name() { return QStringLiteral("Double"); }
    static TScalar To(F AValue) { return double(AValue); }
    static F From(const TScalar &AValue) { return F(std::get<double>(AValue)); }
};

template <> struct TScalarTraits<QString> {
    static constexpr bool Supported = true;
    static constexpr TTypeKind Kind = TTypeKind::tkString;
    static QString Name() { return QStringLiteral("String"); }
    static TScalar To(const QString &AValue) { return AValue; }
    static QString From(const TScalar &AValue) { return std::get<QString>(AValue); }
};

template <> struct TScalarTraits<bool> {
    static constexpr bool Supported = true;
    static constexpr TTypeKind Kind = TTypeKind::tkEnumeration;
    static QString Name() { return QStringLiteral("Boolean"); }
    static TScalar To(bool AValue) { return qint64(AValue ? 1 : 0); }
    static bool From(const TScalar &AValue) { return std::get<qint64>(AValue) != 0; }
    static QString EnumName(qint64 AValue)
    {
        return AValue ? QStringLiteral("True") : QStringLiteral("False");
    }
    static std::optional<qint64> EnumValue(const QString &AName)
    {
        if (AName.compare(QLatin1String("True"), Qt::CaseInsensitive) == 0)
            return 1;
        if (AName.compare(QLatin1String("False"), Qt::CaseInsensitive) == 0)
            return 0;
        return std::nullopt;
    }
};

// Enumerations known to Qt's meta-object system (Q_ENUM, Q_ENUM_NS).
template <class E>
struct TScalarTraits<E, std::enable_if_t<std::is_enum_v<E> && QtPrivate::IsQEnumHelper<E>::Value>> {
    static constexpr bool Supported = true;
    static constexpr TTypeKind Kind = TTypeKind::tkEnumeration;
    static QString Name() { return QString::fromLatin1(QMetaEnum::fromType<E>().name()); }
    static TScalar To(E AValue) { return qint64(AValue); }
    static E From(const TScalar &AValue) { return E(std::get<qint64>(AValue)); }
    static QString EnumName(qint64 AValue)
    {
        return QString::fromLatin1(QMetaEnum::fromType<E>().valueToKey(int(AValue)));
    }
    static std::optional<qint64> EnumValue(const QString &AName)
    {
        const QMetaEnum meta = QMetaEnum::fromType<E>();
        for (int i = 0; i < meta.keyCount(); ++i)
            if (AName.compare(QLatin1String(meta.key(i)), Qt::CaseInsensitive) == 0)
                return qint64(meta.value(i));
        return std::nullopt;
    }
};

template <class V> inline constexpr bool IsScalar = TScalarTraits<V>::Supported;

// ---- classes and lists ------------------------------------------------------------------------

template <class T>
concept CObjectList = requires
{
    typename T::ItemType;
}
&&std::is_base_of_v<TObjectList<typename T::ItemType>, T>;

template <class T> struct TValueList : std::false_type {
};
template <class V> struct TValueList<std::vector<V>> : std::bool_constant<IsScalar<V>> {
    using Item = V;
};
template <class V> struct TValueList<QList<V>> : std::bool_constant<IsScalar<V>> {
    using Item = V;
};

template <class T>
concept CList = CObjectList<T> || TValueList<T>::value;

template <class T>
concept CDescribedClass = !CList<T> && requires(TClassBuilder<T> & B)
{
    T::DescribeClass(B);
};

// A type with a description of its own (class or list): members of such a type are
// reached as objects.
template <class T> inline constexpr bool IsStructured = CList<T> || CDescribedClass<T>;

template <class M> inline constexpr bool IsOwningPointer = false;
template <class C> inline constexpr bool IsOwningPointer<std::unique_ptr<C>> = IsStructured<C>;

template <class T> QString TypeName()
{
    QString name = QString::fromLatin1(QMetaType::fromType<T>().name());
    return name.isEmpty() ? QStringLiteral("TObject") : name;
}

template <class T> TTypeInfo MakeTypeInfo()
{
    TTypeInfo info;
    if constexpr (IsScalar<T>) {
        using Tr = TScalarTraits<T>;
        info.Name = Tr::Name();
        info.Kind = Tr::Kind;
        if constexpr (Tr::Kind == TTypeKind::tkEnumeration) {
            info.EnumName = &Tr::EnumName;
            info.EnumValue = &Tr::EnumValue;
        }
    } else if constexpr (CObjectList<T>) {
        using C = typename T::ItemType;
        static_assert(CDescribedClass<C>,
                      "Type not Supported, yet...: the items of an object list need DescribeClass");
        info.Name = TypeName<T>();
        info.Kind = TTypeKind::tkList;
        info.ItemType = &TypeInfoOf<C>;
        info.ListClear = [](void *L) { static_cast<T *>(L)->Clear(); };
        info.ListCount = [](const void *L) { return static_cast<const T *>(L)->Count(); };
        info.ListObject = [](const void *L, qsizetype I) -> void * {
            return static_cast<const T *>(L)->Items(I);
        };
        info.ListAddObject = [](void *L, void *Item) {
            static_cast<T *>(L)->Add(std::unique_ptr<C>(static_cast<C *>(Item)));
        };
    } else if constexpr (TValueList<T>::value) {
        using V = typename TValueList<T>::Item;
        info.Name = TypeName<T>();
        info.Kind = TTypeKind::tkList;
        info.ItemType = &TypeInfoOf<V>;
        info.ListClear = [](void *L) { static_cast<T *>(L)->clear(); };
        info.ListCount = [](const void *L) { return qsizetype(static_cast<const T *>(L)->size()); };
        info.ListValue = [](const void *L, qsizetype I) {
            return TScalarTraits<V>::To((*static_cast<const T *>(L))[I]);
        };
        info.ListAddValue = [](void *L, const TScalar &V_) {
            static_cast<T *>(L)->push_back(TScalarTraits<V>::From(V_));
        };
    } else if constexpr (CDescribedClass<T>) {
        info.Name = TypeName<T>();
        info.Kind = TTypeKind::tkClass;
        TClassBuilder<T> builder(info);
        T::DescribeClass(builder);
    } else {
        static_assert(AlwaysFalse<T>, "Type not Supported, yet...");
    }
    if constexpr (IsStructured<T> && std::is_default_constructible_v<T>) {
        info.Create = []() -> void * { return new T(); };
        info.Destroy = [](void *P) { delete static_cast<T *>(P); };
    }
    return info;
}

template <class T> T &Self(const void *AObject)
{
    return *static_cast<T *>(const_cast<void *>(AObject));
}

} // namespace SerialDetail

// The description of T, made once on first request.
template <class T> const TTypeInfo *TypeInfoOf()
{
    static const TTypeInfo info = SerialDetail::MakeTypeInfo<T>();
    return &info;
}

// Registers the members of T; handed to T::DescribeClass.
template <class T> class TClassBuilder
{
public:
    explicit TClassBuilder(TTypeInfo &AInfo) : FInfo(AInfo) {}

    // A public field.
    template <class M> TClassBuilder &Field(const QString &AName, M T::*AField)
    {
        using namespace SerialDetail;
        TMemberInfo m;
        m.Name = AName;
        m.Readable = true;
        if constexpr (IsScalar<M>) {
            m.Type = &TypeInfoOf<M>;
            m.Writable = true;
            m.GetValue = [AField](const void *O) {
                return TScalarTraits<M>::To(Self<T>(O).*AField);
            };
            m.SetValue = [AField](void *O, const TScalar &V) {
                Self<T>(O).*AField = TScalarTraits<M>::From(V);
            };
        } else if constexpr (IsStructured<M>) {
            m.Type = &TypeInfoOf<M>;
            m.GetObject = [AField](const void *O) -> void * { return &(Self<T>(O).*AField); };
        } else if constexpr (IsOwningPointer<M>) {
            using C = typename M::element_type;
            m.Type = &TypeInfoOf<C>;
            m.Writable = true;
            m.GetObject = [AField](const void *O) -> void * { return (Self<T>(O).*AField).get(); };
            m.SetObject = [AField](void *O, void *V) {
                (Self<T>(O).*AField).reset(static_cast<C *>(V));
            };
        } else {
            static_assert(AlwaysFalse<M>, "Type not Supported, yet...");
        }
        FInfo.Members.push_back(std::move(m));
        return *this;
    }

    // A read-only property. Scalar read-only properties are described but not serialized;
    // a class property may be read-only (its object is filled in place).
    template <class G> TClassBuilder &Property(const QString &AName, G AGetter)
    {
        FInfo.Members.push_back(MakeProperty(AName, AGetter));
        return *this;
    }

    // A read-write property. For a class member the setter takes a std::unique_ptr<C>.
    template <class G, class S> TClassBuilder &Property(const QString &AName, G AGetter, S ASetter)
    {
        using namespace SerialDetail;
        TMemberInfo m = MakeProperty(AName, AGetter);
        using R = std::remove_cvref_t<std::invoke_result_t<G, T &>>;
        m.Writable = true;
        if constexpr (IsScalar<R>) {
            m.SetValue = [ASetter](void *O, const TScalar &V) {
                std::invoke(ASetter, Self<T>(O), TScalarTraits<R>::From(V));
            };
        } else {
            using C = std::remove_pointer_t<R>;
            m.SetObject = [ASetter](void *O, void *V) {
                std::invoke(ASetter, Self<T>(O), std::unique_ptr<C>(static_cast<C *>(V)));
            };
        }
        FInfo.Members.push_back(std::move(m));
        return *this;
    }

private:
    template <class G> static TMemberInfo MakeProperty(const QString &AName, G AGetter)
    {
        using namespace SerialDetail;
        using RawR = std::invoke_result_t<G, T &>;
        using R = std::remove_cvref_t<RawR>;
        TMemberInfo m;
        m.Name = AName;
        m.IsProperty = true;
        m.Readable = true;
        if constexpr (IsScalar<R>) {
            m.Type = &TypeInfoOf<R>;
            m.GetValue = [AGetter](const void *O) {
                return TScalarTraits<R>::To(std::invoke(AGetter, Self<T>(O)));
            };
        } else if constexpr (std::is_pointer_v<R> &&
                             IsStructured<std::remove_cv_t<std::remove_pointer_t<R>>>) {
            m.Type = &TypeInfoOf<std::remove_cv_t<std::remove_pointer_t<R>>>;
            m.GetObject = [AGetter](const void *O) -> void * {
                return const_cast<void *>(
                    static_cast<const void *>(std::invoke(AGetter, Self<T>(O))));
            };
        } else if constexpr (std::is_lvalue_reference_v<RawR> && IsStructured<R>) {
            m.Type = &TypeInfoOf<R>;
            m.GetObject = [AGetter](const void *O) -> void * {
                return const_cast<void *>(
                    static_cast<const void *>(&std::invoke(AGetter, Self<T>(O))));
            };
        } else {
            static_assert(AlwaysFalse<R>, "Type not Supported, yet...");
        }
        return m;
    }

    TTypeInfo &FInfo;
};
