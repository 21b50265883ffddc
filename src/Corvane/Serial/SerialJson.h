#pragma once

// The JSON serializer: an object graph as one JSON object, members in described order.
//
//     TJsonSerializer<TAppOptions> serializer;
//     QByteArray text = serializer.Serialize(options);       // compact ASCII JSON
//     std::unique_ptr<TAppOptions> copy = serializer.Deserialize(text); // throws ECorvaneError
//
// Writing: the root object's members go straight into the document's root object; a
// class member becomes a nested object, a list an array, an empty object reference is
// left out; integers and floats are numbers, strings strings, Booleans and other
// enumerations the name of their value ("True", "False"). The text has no white space and
// every character below U+0020 or above U+007F escaped as \u, so it is ASCII.
//
// Reading: members in any order, unknown members ignored, missing members left as the
// parameterless constructor made them; a string member takes the text of any JSON
// scalar, an integer member needs a number, an enumeration reads its value's name (JSON
// true and false too). A document that is not JSON or whose structure does not fit
// (an array where an object is expected, a text where a number is) fails as a whole.

#include "Corvane/Serial/Serial.h"

#include <QByteArray>
#include <QIODevice>

#include <nlohmann/json_fwd.hpp>

#include <memory>

extern template class TAbstractSerializer<nlohmann::ordered_json *>;

class TJsonSerializerBase : public TAbstractSerializer<nlohmann::ordered_json *>
{
public:
    ~TJsonSerializerBase() override;

protected:
    using TNode = nlohmann::ordered_json *;
    explicit TJsonSerializerBase(const TTypeInfo *ARootType);

    void NewDocument() override;
    TNode RootNode() override;
    TNode AddObject(TNode AParent, const QString &AName) override;
    TNode AddArray(TNode AParent, const QString &AName) override;
    void WriteInteger(TNode AParent, const QString &AName, qint64 AValue) override;
    void WriteFloat(TNode AParent, const QString &AName, double AValue) override;
    void WriteString(TNode AParent, const QString &AName, const QString &AValue) override;
    TNode GetChild(TNode AParent, const QString &AName) override;
    bool IsObject(TNode ANode) override;
    bool IsArray(TNode ANode) override;
    qsizetype ItemCount(TNode AArray) override;
    TNode Item(TNode AArray, qsizetype AIndex) override;
    std::optional<qint64> ReadInteger(TNode AParent, const QString &AName,
                                      qsizetype AIndex) override;
    std::optional<double> ReadFloat(TNode AParent, const QString &AName, qsizetype AIndex) override;
    std::optional<QString> ReadString(TNode AParent, const QString &AName,
                                      qsizetype AIndex) override;
    void LoadDocument(const QByteArray &AText) override;
    QByteArray SaveDocument() override;

private:
    TNode AddValue(TNode AParent, const QString &AName, nlohmann::ordered_json &&AValue);
    const nlohmann::ordered_json *ValueOf(TNode AParent, const QString &AName,
                                          qsizetype AIndex) const;

    std::unique_ptr<nlohmann::ordered_json> FRootJson; // the document
};

template <class T> class TJsonSerializer : public TJsonSerializerBase
{
public:
    TJsonSerializer() : TJsonSerializerBase(TypeInfoOf<T>()) {}

    QByteArray Serialize(const T &AValue) { return SerializeObject(&AValue); }

    // A new object filled from the JSON text; throws ECorvaneError when the text is not a
    // JSON object or a value does not fit its member.
    std::unique_ptr<T> Deserialize(const QByteArray &AText)
    {
        return std::unique_ptr<T>(static_cast<T *>(DeserializeObject(AText)));
    }
    // The whole rest of the stream.
    std::unique_ptr<T> Deserialize(QIODevice *AStream) { return Deserialize(AStream->readAll()); }
};
