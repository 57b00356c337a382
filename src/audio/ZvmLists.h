#pragma once
// A list of 32-bit integers that tells its owner when it changes.
#include <QList>
#include <QtGlobal>
#include <functional>

class QObject;

class TIntegerList {
public:
    std::function<void(TIntegerList* Sender)> OnChange;

    TIntegerList() = default;
    TIntegerList(const TIntegerList&) = delete;
    TIntegerList& operator=(const TIntegerList&) = delete;

    // Appends and notifies.
    void Add(qint32 Value);
    // Empties and notifies.
    void Clear();
    qint32 Items(int Index) const { return FItems.at(Index); }
    int Count() const { return int(FItems.size()); }
    // Largest item; 0 when empty or when every item is negative.
    qint32 Highest() const;
    // Calls OnChange when one is set.
    void Changed();
    // Clears this list (one notification) and appends Source's items without further notifications.
    void Assign(const TIntegerList& Source);
    const QList<qint32>& Values() const { return FItems; }

private:
    QList<qint32> FItems;
};

// Sender is the object that raises the event; AList is only valid during the call.
using TIntegerListEvent = std::function<void(QObject* Sender, TIntegerList* AList)>;
