/*
 * Integer list methods: Add and Clear report each change through Changed to OnChange. Highest
 * starts from 0, so it never returns a negative value.
 */
#include "ZvmLists.h"

#include <algorithm>

void TIntegerList::Add(qint32 Value) {
    FItems.append(Value);
    Changed();
}

void TIntegerList::Clear() {
    FItems.clear();
    Changed();
}

qint32 TIntegerList::Highest() const {
    qint32 Result = 0;
    for (qint32 V : FItems)
        Result = std::max(Result, V);
    return Result;
}

void TIntegerList::Changed() {
    if (OnChange) OnChange(this);
}

void TIntegerList::Assign(const TIntegerList& Source) {
    if (&Source == this) return;
    Clear();
    FItems = Source.FItems;
}
