/*
 * Defines log levels as an integer value with a name, plus the eight shared levels that loggers
 * compare against; comparisons use only the value.
 */
#include "Corvane/Level.h"

#include "Corvane/SystemUtils.h"

#include <limits>

TLevel::TLevel(int32_t AValue, const QString &AName) : FLevelValue(AValue), FName(AName)
{
    AssertTrue(!AName.isEmpty(), QStringLiteral("TLevel: empty level name"));
}

bool TLevel::Equal(const TLevel *ALevel) const
{
    // Distinct level objects with the same value count as equal; a null argument is never equal.
    return ALevel && ALevel->FLevelValue == FLevelValue;
}

bool TLevel::IsGreaterOrEqual(const TLevel *ALevel) const
{
    // A null argument gives false, so a logger whose threshold is null passes no events.
    return ALevel && FLevelValue >= ALevel->FLevelValue;
}

namespace
{
// The eight shared levels, created together at first use and freed at process exit
// (after every logger, which are created later and so destroyed earlier).
struct TLevels {
    // Off and All sit at the int32 extremes: with threshold All every level passes, and with Off
    // only an Off event passes.
    TLevel Off{std::numeric_limits<int32_t>::max(), QStringLiteral("OFF")};
    TLevel Fatal{60000, QStringLiteral("Fatal")};
    TLevel Error{50000, QStringLiteral("Error")};
    TLevel Warn{40000, QStringLiteral("Warn")};
    TLevel Info{30000, QStringLiteral("Info")};
    TLevel Debug{20000, QStringLiteral("Debug")};
    TLevel Trace{10000, QStringLiteral("Trace")};
    TLevel All{std::numeric_limits<int32_t>::min(), QStringLiteral("ALL")};
};
const TLevels &Levels()
{
    // The function-local static is constructed once, at the first call, even when first calls run
    // concurrently.
    static const TLevels levels;
    return levels;
}
} // namespace

const TLevel *TLevel::Off()
{
    return &Levels().Off;
}
const TLevel *TLevel::Fatal()
{
    return &Levels().Fatal;
}
const TLevel *TLevel::Error()
{
    return &Levels().Error;
}
const TLevel *TLevel::Warn()
{
    return &Levels().Warn;
}
const TLevel *TLevel::Info()
{
    return &Levels().Info;
}
const TLevel *TLevel::Debug()
{
    return &Levels().Debug;
}
const TLevel *TLevel::Trace()
{
    return &Levels().Trace;
}
const TLevel *TLevel::All()
{
    return &Levels().All;
}
