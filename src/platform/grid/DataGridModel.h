#pragma once
// The data grid's view of a dataset model: columns bound to fields by name, per-column value
// filters (so the rows shown, the "view rows", can be fewer than the dataset's rows), display
// texts, tick boxes that store 1/0, image indices, incremental search and the footer count.
// Headless: the widget in ui/ draws it. The source is any item model that gives each column's
// field name as headerData(section, Qt::Horizontal, Qt::UserRole) and raw values as Qt::EditRole.
#include "platform/memtable/DataSet.h"

#include <QAbstractTableModel>
#include <QList>
#include <QPointer>
#include <QSet>
#include <QString>
#include <QStringList>
#include <QVariant>
#include <functional>

enum class TGridColumnKind {
    Text,     // the display text (callback, or the source's display role)
    CheckBox, // ticked for a non-zero value; a click stores 1 or 0 at once
    Image,    // the picture of the image list item that matches the value, no text
};

// One picture of an image column: the value it stands for, its index in the grid's image list
// and the description used as the cell's hint.
struct TGridImageItem {
    QVariant Value;
    int ImageIndex = -1;
    QString Description;
};

struct TGridColumn {
    QString Name;          // the column's own name (dbtvReportesFecha)
    QString FieldName;     // the bound field
    QString Caption;       // header text (empty: no header text)
    int Width = 64;        // design width in pixels
    bool FillRest = false; // takes whatever width the other columns leave
    bool Editing = false;  // only tick boxes are edited in place
    TGridColumnKind Kind = TGridColumnKind::Text;
    QList<TGridImageItem> Images;
    // Display text of a value; SourceRow is the dataset row (for other fields of the record).
    std::function<QString(const QVariant& Value, int SourceRow)> GetDisplayText;
    Qt::Alignment Alignment = Qt::AlignLeft | Qt::AlignVCenter;
};

class TDataGridModel : public QAbstractTableModel {
    Q_OBJECT
public:
    // Extra roles of this model.
    enum Roles {
        ImageIndexRole = Qt::UserRole + 100, // int: index in the image list, -1 for none
        SourceRowRole,                       // int: the dataset row of a view row
    };

    explicit TDataGridModel(QObject* Parent = nullptr);

    void SetSource(QAbstractItemModel* Source);
    QAbstractItemModel* Source() const { return Src; }
    void SetColumns(const QList<TGridColumn>& Columns);
    const QList<TGridColumn>& Columns() const { return Cols; }
    int ColumnByName(const QString& Name) const;
    int ColumnByField(const QString& FieldName) const;

    // Source column of a field (case-insensitive), -1 when the dataset has no such field.
    int SourceField(const QString& FieldName) const;
    // Type of a field: from the memory table behind a TMemTableModel; for other models a guess
    // from the first non-null value (ftUnknown when there is none).
    TFieldType SourceFieldType(const QString& FieldName) const;
    // Raw value of a field in a dataset row.
    QVariant SourceValue(int SourceRow, const QString& FieldName) const;
    // Display text of a column for a dataset row (what the cell shows for text columns).
    QString DisplayText(int SourceRow, int Column) const;

    // View rows: the dataset rows that pass the filters, in the order shown.
    int ViewRowCount() const { return int(ViewRows.size()); }
    int SourceRow(int ViewRow) const;
    int ViewRow(int SourceRow) const; // -1 when filtered out
    QList<int> ViewSourceRows() const { return ViewRows; }
    QVariant ViewValue(int ViewRow, const QString& FieldName) const;

    // Filters by display text: a column filter lets through the rows whose text is one of Allowed.
    void SetColumnFilter(int Column, const QStringList& Allowed);
    void ClearColumnFilter(int Column);
    void ClearFilters();
    bool IsFiltered(int Column) const { return Filters.contains(Column); }
    bool HasFilters() const { return !Filters.isEmpty(); }
    QStringList ColumnFilter(int Column) const;
    // "Fecha en (a, b) y Clave en (c)" for the filter bar.
    QString FilterDescription() const;
    // Distinct display texts of a column over all dataset rows, sorted.
    QStringList DistinctTexts(int Column) const;

    // First view row, from From on and then from the top, whose text in Column starts with Text
    // (case-insensitive); -1 when none.
    int FindIncremental(int Column, const QString& Text, int From) const;

    // Stores the opposite tick of a view row's tick box (1 or 0) in the dataset at once;
    // false when the column is not an editable tick box.
    bool ToggleCheck(int ViewRow, int Column);
    static bool IsTicked(const QVariant& Value);

    // QAbstractItemModel
    int rowCount(const QModelIndex& Parent = {}) const override;
    int columnCount(const QModelIndex& Parent = {}) const override;
    QVariant data(const QModelIndex& Index, int Role = Qt::DisplayRole) const override;
    bool setData(const QModelIndex& Index, const QVariant& Value, int Role = Qt::EditRole) override;
    Qt::ItemFlags flags(const QModelIndex& Index) const override;
    QVariant headerData(int Section, Qt::Orientation Orientation, int Role = Qt::DisplayRole) const override;

    // Widths that fill Available pixels: columns flagged Fixed keep their width, FillRest columns
    // take what is left (at least MinRest), and when the rest does not fit, the others shrink in
    // proportion (never below MinWidth).
    static QList<int> FitWidths(const QList<int>& Widths, const QList<bool>& Fixed, const QList<bool>& Rest,
                                int Available, int MinRest = 60, int MinWidth = 20);

signals:
    // The view rows were rebuilt (dataset reset, rows added or removed, filters changed).
    void ViewRowsChanged();

private:
    void Rebuild();
    void RebuildColumnsMap();
    bool PassesFilters(int SourceRow) const;
    void OnSourceDataChanged(const QModelIndex& TopLeft, const QModelIndex& BottomRight);

    QPointer<QAbstractItemModel> Src;
    QList<TGridColumn> Cols;
    QList<int> ColSource; // source column of each grid column (-1: unbound)
    QList<int> ViewRows;
    QList<int> ViewOf; // view row of each source row (-1: hidden)
    QHash<int, QSet<QString>> Filters;
    QList<QMetaObject::Connection> SrcConnections;
};
