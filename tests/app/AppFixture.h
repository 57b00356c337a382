#pragma once
// The host window over a Config.db of our own, with scripted prompts and a recording progress sink.
//   Estaciones: 1 "Radio 98.5" and 2 "Ameca", both pointing at the throwaway MariaDB, each with a
//   recording folder of its own under the test's temporary folder.
#include "app/ui/FidariasFrm.h"
#include "app/ui/FidariasMainFrm.h"
#include "support/RecordingProgress.h"
#include "support/ScriptedPrompts.h"

#include <QString>
#include <gtest/gtest.h>
#include <memory>

class AppFixture : public ::testing::Test {
protected:
    void SetUp() override;
    void TearDown() override;

    // Builds Config.db at Path; with Estaciones = false it has no Estaciones table.
    static void CreaConfig(const QString& Path, bool Estaciones, const QString& CabinaIP,
                           const QString& Atalayo1, const QString& Atalayo2);
    // Creates the host (and the main window) over the fixture's Config.db and shows it.
    void AbreHost();
    TfrmFidarias* Frm() const { return Host ? Host->frmFidarias : nullptr; }
    // Direct read of a station's stored RutaGuardar, bypassing the host.
    QString RutaGuardarGuardada(int ID) const;
    // Selects the station, sets the days and kinds, and presses "Mostrar".
    void Muestra(int EstacionID, const QDate& Desde, const QDate& Hasta, bool Comerciales = true,
                 bool Otros = false, bool Locuciones = false);

    QString Dir;      // the test's temporary folder
    QString ConfigDb; // Dir/Config.db
    QString Atalayo1; // recording folder of station 1
    QString Atalayo2; // of station 2
    std::unique_ptr<ScriptedPrompts> Prompts_;
    std::unique_ptr<RecordingProgress> Progress;
    std::unique_ptr<TFrmFidariasMain> Host;
};
