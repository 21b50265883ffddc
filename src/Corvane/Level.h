#pragma once

#include <QString>

#include <cstdint>

// A logging level. Exactly eight shared instances exist (TLevel::Off() ... TLevel::All());
// callers compare and pass these and never create levels of their own.
class TLevel
{
public:
    TLevel(int32_t AValue, const QString &AName); // asserts a non-empty name

    bool Equal(const TLevel *ALevel) const;
    bool IsGreaterOrEqual(const TLevel *ALevel) const;
    int32_t IntValue() const { return FLevelValue; }
    QString ToString() const { return FName; }

    // The shared instances, from most to least severe.
    static const TLevel *Off();   // 2147483647 "OFF"
    static const TLevel *Fatal(); // 60000 "Fatal"
    static const TLevel *Error(); // 50000 "Error"
    static const TLevel *Warn();  // 40000 "Warn"
    static const TLevel *Info();  // 30000 "Info"
    static const TLevel *Debug(); // 20000 "Debug"
    static const TLevel *Trace(); // 10000 "Trace"
    static const TLevel *All();   // -2147483648 "ALL"

private:
    int32_t FLevelValue;
    QString FName;
};
