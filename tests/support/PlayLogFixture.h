#pragma once
// Play logs on the throwaway MariaDB, the way the automation system writes them: databases
// "REPORTES_ONDARIA_<yyyy>" holding month tables "R01".."R12" with the full column list.
//
//   PlayLogFixture Log;                                  // connects to TestDbHost() as zuvema
//   Log.Agrega({{"2024-03-10 08:00:00", "2024-03-10 08:00:30", taComercial, "SPOT1"},
//               {"2024-03-10 08:00:36", "2024-03-10 08:03:00", taMusica}});
//   ... run the report against Log.Host() ...
//   // the destructor drops every database the fixture touched
//
// Agrega creates the month table of each row's Fecha when missing (and its year's database).
// CreaTabla makes an empty month table; BorraTabla removes one to stage a missing month.
// Times are texts "yyyy-MM-dd hh:mm:ss[.zzz]"; an empty text is NULL.
#include <QList>
#include <QSqlDatabase>
#include <QString>
#include <QStringList>

struct TFilaLog {
    QString Fecha;
    QString FechaFin;  // "" = NULL
    int TipoAudio = 2; // 2 commercial, 1 music, 7 text, ... (0 is never listed)
    QString Clave;     // "" = NULL
    QString Titulo;
    int Tipo = 1;                                  // log entry kind; the report reads only 1
    double Duracion = -1;                          // seconds; < 0 = NULL
    QString Fuente = QStringLiteral("AUTOMATICO"); // "" = NULL
    QString Interprete;
    QString Error;
    QString Comando;
    int ID = 0; // 0 = auto-increment
};

class PlayLogFixture {
public:
    PlayLogFixture();
    ~PlayLogFixture();
    PlayLogFixture(const PlayLogFixture&) = delete;
    PlayLogFixture& operator=(const PlayLogFixture&) = delete;

    // "127.0.0.1:PORT" of the server, as a broadcaster's CabinaIP would say it.
    QString Host() const;
    bool Ok() const { return Db.isOpen(); }

    // Fresh empty month table (replaces an existing one).
    void CreaTabla(int Year, int Month);
    void BorraTabla(int Year, int Month);
    // Inserts the rows (in batches), creating month tables as needed.
    void Agrega(const QList<TFilaLog>& Filas);
    // Runs a statement on the fixture's connection; fails the test on error.
    void Sql(const QString& Statement);
    QSqlDatabase Conexion() const { return Db; }

    static QString Tabla(int Year, int Month); // "REPORTES_ONDARIA_2024.R03"

private:
    void AseguraTabla(int Year, int Month);
    QString Name;
    QSqlDatabase Db;
    QStringList Bases;  // databases touched, dropped at the end
    QStringList Tablas; // month tables created in this run
};
