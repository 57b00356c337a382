#pragma once
// Layout of the play-log databases the automation system writes: one database per year
// ("REPORTES_ONDARIA_<yyyy>"), one table per month ("R01" to "R12").
#include <QDate>
#include <QDateTime>
#include <QString>

inline const QString kPrefijoBDReportes = QStringLiteral("REPORTES_ONDARIA_");

// Qualified month table of a moment, e.g. "REPORTES_ONDARIA_2024.R03".
QString TablaReporte(const QDateTime& Moment);
QString TablaReporte(const QDate& Day);
// Database of a year, e.g. "REPORTES_ONDARIA_2024".
QString BaseDatosReporte(int Year);
