// SetReadOnly over what a form owns, panels and group boxes included.
#include "support/ui/zvmUtilsUi.h"

#include <QCheckBox>
#include <QDateEdit>
#include <QDialog>
#include <QGroupBox>
#include <QLineEdit>
#include <QPlainTextEdit>
#include <QPushButton>
#include <QSpinBox>
#include <QVBoxLayout>
#include <QWidget>

#include <gtest/gtest.h>

// Editable fields become read-only and push buttons are disabled, including those inside the group
// box. The check box, the group box itself and every widget of an owned dialog stay as they were.
TEST(SetReadOnly, EditsReadOnlyButtonsDisabledChildWindowsUntouched) {
    QWidget Form;
    auto* Layout = new QVBoxLayout(&Form);
    auto* edNombre = new QLineEdit(&Form);
    auto* btnGuardar = new QPushButton(QStringLiteral("Guardar"), &Form);
    auto* Group = new QGroupBox(QStringLiteral("Datos"), &Form);
    auto* GroupLayout = new QVBoxLayout(Group);
    auto* edNotas = new QPlainTextEdit(Group);
    auto* edFecha = new QDateEdit(Group);
    auto* edSegundos = new QSpinBox(Group);
    auto* btnBuscar = new QPushButton(QStringLiteral("Buscar"), Group);
    auto* chkActiva = new QCheckBox(QStringLiteral("Activa"), Group);
    // The casts give the braced list one element type, QWidget*.
    for (QWidget* W :
         {static_cast<QWidget*>(edNotas), static_cast<QWidget*>(edFecha), static_cast<QWidget*>(edSegundos),
          static_cast<QWidget*>(btnBuscar), static_cast<QWidget*>(chkActiva)})
        GroupLayout->addWidget(W);
    Layout->addWidget(edNombre);
    Layout->addWidget(btnGuardar);
    Layout->addWidget(Group);
    // A window the form owns (a dialog it opens) is not part of its record.
    auto* Child = new QDialog(&Form);
    auto* edOtro = new QLineEdit(Child);
    auto* btnOtro = new QPushButton(Child);

    SetReadOnly(&Form, true);
    EXPECT_TRUE(edNombre->isReadOnly());
    EXPECT_TRUE(edNotas->isReadOnly());
    EXPECT_TRUE(edFecha->isReadOnly());
    EXPECT_TRUE(edSegundos->isReadOnly());
    EXPECT_FALSE(btnGuardar->isEnabled());
    EXPECT_FALSE(btnBuscar->isEnabled());
    EXPECT_TRUE(chkActiva->isEnabled()); // has no read-only property: left as it is
    EXPECT_TRUE(Group->isEnabled());
    EXPECT_FALSE(edOtro->isReadOnly());
    EXPECT_TRUE(btnOtro->isEnabled());

    // False undoes the same changes: fields become editable and buttons enabled again.
    SetReadOnly(&Form, false);
    EXPECT_FALSE(edNombre->isReadOnly());
    EXPECT_FALSE(edFecha->isReadOnly());
    EXPECT_TRUE(btnGuardar->isEnabled());
    // A null form is accepted and changes nothing.
    SetReadOnly(nullptr, true); // nothing to do, no crash
}
