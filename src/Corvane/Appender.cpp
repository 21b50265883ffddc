/*
 * Keeps an ordered list of shared appenders. Lookups by name go through NamesMatch and return the
 * first hit, while Add checks for duplicates by pointer only, so two objects with the same name
 * can both be held.
 */
#include "Corvane/Appender.h"

#include <algorithm>

bool TAppendersCollection::NamesMatch(const QString &A, const QString &B)
{
    if (A == B)
        return true;
    // An empty name matches only another empty name, while "File" and "FILE" match.
    return !A.isEmpty() && !B.isEmpty() && A.compare(B, Qt::CaseInsensitive) == 0;
}

void TAppendersCollection::Add(const IAppenderPtr &AAppender)
{
    // A null appender is ignored, as is a second Add of the same pointer.
    if (!AAppender || std::find(FItems.begin(), FItems.end(), AAppender) != FItems.end())
        return;
    FItems.push_back(AAppender);
}

void TAppendersCollection::Delete(const QString &AName)
{
    auto it = std::find_if(FItems.begin(), FItems.end(),
                           [&](const IAppenderPtr &a) { return NamesMatch(a->GetName(), AName); });
    // Only the first match is removed; later appenders with a matching name stay.
    if (it != FItems.end())
        FItems.erase(it);
}

void TAppendersCollection::Clear()
{
    FItems.clear();
}

IAppenderPtr TAppendersCollection::FindByName(const QString &AName) const
{
    for (const IAppenderPtr &a : FItems)
        if (NamesMatch(a->GetName(), AName))
            return a;
    return nullptr;
}

IAppenderPtr TAppendersCollection::GetAppender(int Index) const
{
    // at() throws std::out_of_range for a bad index. A negative index turns into a huge size_t and
    // throws too.
    return FItems.at(size_t(Index));
}

void TAppendersCollection::SetAppender(int Index, const IAppenderPtr &Value)
{
    FItems.at(size_t(Index)) = Value;
}
