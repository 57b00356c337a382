#pragma once
// Hints for grid cells, called from a grid's mouse-move handler: the text of the record's
// "<field>_HINT" column, the description of an image cell, or a memo cell's text, shown at the
// mouse for 2.5 seconds.
#include <QString>

class QObject;
class QPoint;
class TDataGridView;

// Sender is the grid's drawing site (TDataGrid::MouseMove gives it); X, Y in its coordinates.
void ShowGridCellHint(QObject* Sender, int X, int Y);

// The hint text for the cell at Pos of the view's viewport (empty: none).
QString GridCellHintText(const TDataGridView* View, const QPoint& Pos);
// True while a hint shown by ShowGridCellHint is up.
bool GridCellHintShown();
// How long a hint stays up, in milliseconds.
inline constexpr int kGridCellHintMs = 2500;
