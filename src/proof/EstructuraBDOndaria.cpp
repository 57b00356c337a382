/*
 * Builds the names of the yearly play-log databases and their monthly tables from a year, a day or
 * a moment, with the year padded to four digits and the month to two.
 */
#include "proof/EstructuraBDOndaria.h"

QString BaseDatosReporte(int Year) {
    return kPrefijoBDReportes + QStringLiteral("%1").arg(Year, 4, 10, QLatin1Char('0'));
}

QString TablaReporte(const QDate& Day) {
    return BaseDatosReporte(Day.year()) + QStringLiteral(".R%1").arg(Day.month(), 2, 10, QLatin1Char('0'));
}

QString TablaReporte(const QDateTime& Moment) {
    return TablaReporte(Moment.date());
}
