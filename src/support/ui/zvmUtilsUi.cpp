#include "zvmUtilsUi.h"

#include <QMetaProperty>
#include <QPushButton>
#include <QWidget>

namespace {

// The writable property named "readonly" in any case, as a designer would publish it.
QMetaProperty ReadOnlyProperty(const QObject* Object) {
    const QMetaObject* Meta = Object->metaObject();
    for (int I = 0; I < Meta->propertyCount(); ++I) {
        const QMetaProperty P = Meta->property(I);
        if (P.isWritable() && qstricmp(P.name(), "readonly") == 0) return P;
    }
    return {};
}

void Apply(QObject* Container, bool ReadOnly) {
    for (QObject* Child : Container->children()) {
        if (auto* W = qobject_cast<QWidget*>(Child); W && W->isWindow()) continue;
        if (auto* Button = qobject_cast<QPushButton*>(Child)) {
            Button->setEnabled(!ReadOnly);
            continue;
        }
        if (const QMetaProperty P = ReadOnlyProperty(Child); P.isValid()) {
            P.write(Child, ReadOnly);
            continue; // an edit's own inner parts follow it
        }
        // Qt nests what a form designer owns inside panels and group boxes.
        Apply(Child, ReadOnly);
    }
}

} // namespace

void SetReadOnly(QObject* Container, bool ReadOnly) {
    if (Container) Apply(Container, ReadOnly);
}
