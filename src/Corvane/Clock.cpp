/*
 * Supplies the current time from a settable function kept in one function-local static, falling
 * back to the system clock while that function is empty.
 */
#include "Corvane/Clock.h"

namespace
{

std::function<QDateTime()> &ClockFunction()
{
    static std::function<QDateTime()> clock;
    return clock;
}

} // namespace

QDateTime TClock::Now()
{
    const std::function<QDateTime()> &clock = ClockFunction();
    // An empty function, the start state or after Set(nullptr), means the system clock.
    return clock ? clock() : QDateTime::currentDateTime();
}

void TClock::Set(std::function<QDateTime()> AClock)
{
    ClockFunction() = std::move(AClock);
}
