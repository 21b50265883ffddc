#pragma once

#include <QDateTime>

#include <functional>

// The program's wall clock: the system's, or one that a test sets. It dates the daily log
// (file names and event time stamps) and the saves of the sign-in profile.
class TClock
{
public:
    static QDateTime Now();
    // AClock stands for the system's clock until it is set to null. Set it while no other
    // thread reads the clock.
    static void Set(std::function<QDateTime()> AClock);
};
