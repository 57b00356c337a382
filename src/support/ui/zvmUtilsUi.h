#pragma once
// General utilities that need widgets.
class QObject;

// Goes through the widgets Container owns: whatever has a "readOnly" property gets it set and push
// buttons are disabled. Owned windows (child dialogs) are left alone.
void SetReadOnly(QObject* Container, bool ReadOnly);
