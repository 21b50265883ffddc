#pragma once

#include <QtGlobal>

#include <memory>
#include <utility>
#include <vector>

// A list that owns its items: freeing the list or removing an item frees it.
// The serializers recognise every class derived from TObjectList<C> as a list of C.
template <class C> class TObjectList
{
public:
    using ItemType = C;

    TObjectList() = default;
    TObjectList(const TObjectList &) = delete;
    TObjectList &operator=(const TObjectList &) = delete;
    TObjectList(TObjectList &&) noexcept = default;
    TObjectList &operator=(TObjectList &&) noexcept = default;
    virtual ~TObjectList() = default;

    qsizetype Count() const { return qsizetype(FItems.size()); }
    bool IsEmpty() const { return FItems.empty(); }
    C *Items(qsizetype AIndex) const { return FItems.at(size_t(AIndex)).get(); }
    C *First() const { return FItems.empty() ? nullptr : FItems.front().get(); }

    // Takes the item over and returns it.
    C *Add(std::unique_ptr<C> AItem)
    {
        FItems.push_back(std::move(AItem));
        return FItems.back().get();
    }
    C *Insert(qsizetype AIndex, std::unique_ptr<C> AItem)
    {
        return FItems.insert(FItems.begin() + AIndex, std::move(AItem))->get();
    }
    // Frees the item at AIndex.
    void Delete(qsizetype AIndex) { FItems.erase(FItems.begin() + AIndex); }
    // Removes the item at AIndex without freeing it; the caller owns it.
    std::unique_ptr<C> Extract(qsizetype AIndex)
    {
        std::unique_ptr<C> item = std::move(FItems.at(size_t(AIndex)));
        FItems.erase(FItems.begin() + AIndex);
        return item;
    }
    // Index of the item (compared by address), -1 when it is not in the list.
    qsizetype IndexOf(const C *AItem) const
    {
        for (size_t i = 0; i < FItems.size(); ++i)
            if (FItems[i].get() == AItem)
                return qsizetype(i);
        return -1;
    }
    void Clear() { FItems.clear(); }

    // Iteration yields the items as C *.
    class const_iterator
    {
    public:
        using Base = typename std::vector<std::unique_ptr<C>>::const_iterator;
        explicit const_iterator(Base AIt) : FIt(AIt) {}
        C *operator*() const { return FIt->get(); }
        const_iterator &operator++()
        {
            ++FIt;
            return *this;
        }
        bool operator==(const const_iterator &AOther) const { return FIt == AOther.FIt; }
        bool operator!=(const const_iterator &AOther) const { return FIt != AOther.FIt; }

    private:
        Base FIt;
    };
    const_iterator begin() const { return const_iterator(FItems.cbegin()); }
    const_iterator end() const { return const_iterator(FItems.cend()); }

private:
    std::vector<std::unique_ptr<C>> FItems;
};
