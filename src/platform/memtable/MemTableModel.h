#pragma once
// Qt item model over a TMemTable, so a view can show and tick it:
//   headerData(section, Horizontal, Qt::UserRole)    field name
//   headerData(section, Horizontal, Qt::DisplayRole) field name
//   data(index, Qt::EditRole)    canonical raw value (NULL: invalid QVariant)
//   data(index, Qt::DisplayRole) display text
//   setData(index, value, Qt::EditRole) writes and posts at once
// While the table's updates are suspended the model keeps showing the rows and columns it
// last announced, and resets once when the updates resume.
#include "platform/memtable/MemTable.h"

#include <QAbstractTableModel>
#include <QPointer>

class TMemTableModel : public QAbstractTableModel {
    Q_OBJECT
public:
    explicit TMemTableModel(TMemTable* Table, QObject* Parent = nullptr);

    TMemTable* Table() const { return Source; }

    int rowCount(const QModelIndex& Parent = QModelIndex()) const override;
    int columnCount(const QModelIndex& Parent = QModelIndex()) const override;
    QVariant data(const QModelIndex& Index, int Role = Qt::DisplayRole) const override;
    bool setData(const QModelIndex& Index, const QVariant& Value, int Role = Qt::EditRole) override;
    QVariant headerData(int Section, Qt::Orientation Orientation, int Role = Qt::DisplayRole) const override;
    Qt::ItemFlags flags(const QModelIndex& Index) const override;

    // Column of a field (ignoring letter case), -1 when missing.
    int ColumnOf(const QString& FieldName) const;

signals:
    // The table's current row moved (0-based, -1 without rows).
    void CurrentRowChanged(int Row);

private:
    void Republish();
    void OnAppended(int First, int Last);
    void OnRowChanged(int Row);

    QPointer<TMemTable> Source;
    int Rows = 0; // what views were last told
    int Cols = 0;
};
