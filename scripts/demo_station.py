#!/usr/bin/env python3
"""Builds the demo station: a play log, air recordings whose audio matches it, and Config.db.

Every logged item is announced aloud (espeak-ng) at its start in the hour recordings, so a
listener can tell that a proof holds the right item. The log is deterministic (fixed seed and
dates), covers 21:00-03:00 across the night of 30 Nov -> 1 Dec, and so crosses hours, a day and
a month. "--small" keeps 23:50-00:10 only (for tests).

Subcommands (stdlib only; MariaDB is reached through the `mariadb` client):
  audio   --dir DEMO                     recordings in DEMO/grabaciones/"YYYY MM"/YYYYMMDD_HHMMSS.m4a
  sql                                    the play-log SQL on stdout
  load    --client "mariadb args..."     loads the play log unless the server holds it already
  config  --config FILE --dir DEMO --cabina HOST:PORT   adds/updates the demo broadcaster
  owns    --config FILE                  exit 0 when Config.db is absent or the demo's own
  rows                                   the expected report rows as JSON (for tests and checks)
"""
import argparse
import datetime as dt
import hashlib
import io
import json
import os
import random
import shlex
import shutil
import sqlite3
import subprocess
import sys
import threading
import wave
from concurrent.futures import ThreadPoolExecutor

RATE = 22050  # mono, 16-bit: enough for speech and quick to encode
STATION = "Radio Demostración"
VERSION = "1"  # bump when the log or the audio changes, so stale demo data is rebuilt
DEMO_NOTE = "Estación de demostración creada por scripts/demo.sh"

COMMERCIALS = [  # advertiser, key
    ("Farmacia Guadalupe", "FG12"),
    ("Refaccionaria El Pistón", "REP07"),
    ("Mueblería La Económica", "MLE33"),
    ("Tortillería Doña Mary", "TDM05"),
    ("Clínica Dental Sonrisa", "CDS21"),
    ("Abarrotes La Esperanza", "ALE14"),
    ("Gasolinera Del Valle", "GDV02"),
    ("Ferretería Hércules", "FH09"),
    ("Óptica Visión Clara", "OVC18"),
    ("Panadería San José", "PSJ11"),
]
TEXTS = [  # title, key (texts read by the announcer, logged with keys like spots)
    ("Aviso corte de agua colonia Centro", "AV01"),
    ("Mención Farmacia Guadalupe", "FG12T"),
    ("Felicitaciones del día", "FEL03"),
]
SONGS = [  # performer, title
    ("Los Cardenales del Valle", "Amor de medianoche"),
    ("Lucía Montes", "Volver a empezar"),
    ("Grupo Horizonte", "Camino al sur"),
    ("Mariachi Sol de Jalisco", "Noche de luna"),
    ("Trío Las Palmas", "Tu recuerdo"),
    ("Banda La Sierra", "Puerto escondido"),
    ("Daniela Ríos", "Cielo abierto"),
    ("Los Viajeros", "Carretera vieja"),
    ("Sonora del Puerto", "Mar y arena"),
    ("Rafael Ortega", "Ventana al alma"),
    ("Ximena Luna", "Luces de ciudad"),
    ("Conjunto Primavera", "Flor de azahar"),
]
VOICETRACKS = ["Carlos Méndez", "Ana Ruiz"]
NUMBERS_ES = "cero uno dos tres cuatro cinco seis siete ocho nueve".split()

# Audio-type codes of the automation system.
MUSICA, COMERCIAL, OTROS, VOICETRACK, ARCHIVO, NOTICIA, TEXTO, URL = 1, 2, 3, 4, 5, 6, 7, 8
BEEP_HZ = {MUSICA: 440, COMERCIAL: 880, OTROS: 1320, VOICETRACK: 550, ARCHIVO: 990, NOTICIA: 660,
           TEXTO: 770, URL: 1100, -1: 330}


def spell_key(key):
    """FG12 -> 'F G 1 2' so espeak reads the key character by character."""
    return " ".join(key)


def hour_words(t):
    return f"{t.hour} {t.minute:02d}" if t.minute else f"{t.hour} horas"


class Block:
    """A contiguous stretch of air recording: [start, end)."""

    def __init__(self, start, end, year):
        self.start, self.end, self.year = start, end, year


def blocks(year, small):
    night = dt.datetime(year, 12, 1)  # midnight between 30 Nov and 1 Dec
    if small:
        return Block(night - dt.timedelta(minutes=10), night + dt.timedelta(minutes=10), year)
    return Block(night - dt.timedelta(hours=3), night + dt.timedelta(hours=3), year)


def recording_starts(block):
    """Files start at the block start and at every hour after it (the recorder rolls hourly)."""
    starts, t = [block.start], block.start.replace(minute=0, second=0) + dt.timedelta(hours=1)
    while t < block.end:
        starts.append(t)
        t += dt.timedelta(hours=1)
    return starts


def build_log(year, small):
    """Returns (items, live_gaps). Items are dicts with the play-log columns; times are naive."""
    rnd = random.Random(20261130 + (1 if small else 0))
    blk = blocks(year, small)
    margin = dt.timedelta(seconds=45)  # room for a 40-second proof margin inside the recordings
    t = blk.start + margin
    stop = blk.end - margin - dt.timedelta(seconds=30)
    items, gaps = [], []
    song_i = rnd.randrange(len(SONGS))
    spot_i = rnd.randrange(len(COMMERCIALS))
    last_break = t
    next_hour = (t.replace(minute=0, second=0) + dt.timedelta(hours=1))
    news_due = False

    def add(kind, secs, interprete, titulo, clave=None, fuente="PLAYLIST", fechafin=True, **extra):
        nonlocal t
        # Fractional lengths as a real automation system logs them; the air time is the whole
        # seconds between Fecha and FechaFin.
        dur = secs + rnd.choice([0.0, 0.12, 0.35, 0.61, 0.87]) if secs > 1 else float(secs)
        item = dict(Fecha=t, Tipo=1, Clave=clave, Interprete=interprete, Titulo=titulo,
                    FechaFin=(t + dt.timedelta(seconds=secs)) if fechafin else None,
                    Duracion=round(dur, 2), TipoAudio=kind, Fuente=fuente, AirSecs=secs, **extra)
        items.append(item)
        t += dt.timedelta(seconds=secs)
        return item

    def gap(secs):
        nonlocal t
        t += dt.timedelta(seconds=secs)

    def live(secs):
        nonlocal t
        gaps.append((t, t + dt.timedelta(seconds=secs)))
        t += dt.timedelta(seconds=secs)

    # The show opens with the announcer live, then the station ID from the buttons panel.
    live(20)
    add(OTROS, 6, "Radio Demostración", "Identificación de la estación", fuente="BOTONES",
        Comando="")
    while True:
        if t >= next_hour:
            next_hour += dt.timedelta(hours=1)
            news_due = True
        if news_due:
            news_due = False
            add(NOTICIA, rnd.choice([150, 180, 210]) if not small else 60, "Redacción Ondaria",
                f"Noticiero de las {t.hour} horas", fuente="NOTICIAS")
            gap(1)
            continue
        # A commercial break every 12-18 minutes (every 4 in the small demo).
        due = dt.timedelta(minutes=4 if small else rnd.randint(12, 18))
        if t - last_break >= due and t + dt.timedelta(minutes=4) < stop:
            last_break = t
            add(OTROS, 5, "Radio Demostración", "Cortinilla entrada comerciales", fuente="BOTONES")
            for _ in range(rnd.randint(3, 4)):
                adv, key = COMMERCIALS[spot_i % len(COMMERCIALS)]
                spot_i += 1
                secs = rnd.choice([20, 30, 30, 45, 60])
                add(COMERCIAL, secs, adv, f"{adv} spot {secs} segundos", clave=key, fuente="TANDA",
                    Contrato=f"C-{year}-{100 + COMMERCIALS.index((adv, key))}", Categoria="COMERCIAL")
                gap(rnd.choice([0, 0, 1]))
            if rnd.random() < 0.6:
                title, key = TEXTS[rnd.randrange(len(TEXTS))]
                add(TEXTO, rnd.choice([15, 20, 25]), "Locutor en turno", title, clave=key, fuente="TANDA",
                    Comando=f"TEXTO {key}")
                gap(1)
            add(OTROS, 5, "Radio Demostración", "Cortinilla salida comerciales", fuente="BOTONES")
            gap(1)
            continue
        perf, title = SONGS[song_i % len(SONGS)]
        song_i += 1
        secs = rnd.randint(150, 235) if not small else rnd.randint(70, 110)
        left = (next_hour - t).total_seconds()
        if secs <= left <= secs + 40:
            # The announcer talks a little longer, so the song runs across the top of the hour.
            live(int(left - secs / 2))
        if t + dt.timedelta(seconds=secs) > stop:
            break
        add(MUSICA, secs, perf, title, Categoria="POP", Autor=perf)
        if t >= next_hour:
            continue
        r = rnd.random()
        if r < 0.30:
            live(rnd.randint(15, 50))  # the announcer talks between songs
        elif r < 0.40:
            add(VOICETRACK, rnd.randint(10, 18), VOICETRACKS[rnd.randrange(2)], "Voicetrack de enlace",
                fuente="PLAYLIST", Error="")
            gap(1)
        elif r < 0.50:
            add(ARCHIVO, rnd.randint(20, 40), "Producción", "Cápsula cultural", fuente="PLAYLIST")
            gap(1)
        else:
            gap(rnd.choice([0, 1, 2]))
    # One remote link per demo: logged without an end, so its air time is its Duracion.
    if not small:
        for it in items:
            if it["TipoAudio"] == ARCHIVO:
                it["TipoAudio"], it["FechaFin"] = URL, None
                it["Interprete"], it["Titulo"] = "Enlace remoto", "Transmisión desde el estadio"
                it["Duracion"] = float(it["AirSecs"])
                break
    return items, gaps


def noise_rows(items):
    """Log entries the report must leave out: other kinds (Tipo 2, 3) and TipoAudio 0 commands."""
    rows = []
    for i, it in enumerate(items[::9]):
        rows.append(dict(Fecha=it["Fecha"], Tipo=1, Clave=None, Interprete="", Titulo="HORA",
                         FechaFin=it["Fecha"], Duracion=0.0, TipoAudio=0, Fuente="PLAYLIST",
                         Comando="HORA", AirSecs=0))
        if i % 2 == 0:
            rows.append(dict(Fecha=it["Fecha"] + dt.timedelta(seconds=1), Tipo=2, Clave=None, Interprete="",
                             Titulo="Error de reproducción", FechaFin=None, Duracion=0.0,
                             TipoAudio=it["TipoAudio"], Fuente="PLAYLIST",
                             Error="No se encontró el archivo", AirSecs=0))
    return rows


# ---------------------------------------------------------------- SQL

COLUMNS = """ID int(11) NOT NULL AUTO_INCREMENT,
  TS timestamp NULL DEFAULT CURRENT_TIMESTAMP ON UPDATE CURRENT_TIMESTAMP,
  Borrado tinyint(1) unsigned DEFAULT 0,
  Extra blob NULL,
  Fecha datetime DEFAULT NULL,
  Tipo int(11) DEFAULT NULL,
  Clave varchar(30) DEFAULT NULL,
  Interprete varchar(200) DEFAULT NULL,
  Titulo varchar(200) DEFAULT NULL,
  Autor varchar(200) DEFAULT NULL,
  FechaFin datetime DEFAULT NULL,
  Duracion double DEFAULT NULL,
  TipoAudio int(11) DEFAULT NULL,
  Categoria varchar(20) DEFAULT NULL,
  Archivo varchar(255) DEFAULT NULL,
  Contrato varchar(50) DEFAULT NULL,
  Fuente varchar(25) DEFAULT NULL,
  Usuario varchar(100) DEFAULT NULL,
  Error varchar(200) DEFAULT NULL,
  Siglas varchar(20) DEFAULT NULL,
  Comando varchar(200) DEFAULT NULL,
  Cue double DEFAULT NULL,
  BassChannel bigint DEFAULT NULL,
  VersionOndaria varchar(20) DEFAULT NULL,
  PRIMARY KEY (ID)"""

INSERT_COLS = ["Fecha", "Tipo", "Clave", "Interprete", "Titulo", "Autor", "FechaFin", "Duracion", "TipoAudio",
               "Categoria", "Archivo", "Contrato", "Fuente", "Usuario", "Error", "Siglas", "Comando", "Cue",
               "BassChannel", "VersionOndaria"]


def lit(v):
    if v is None:
        return "NULL"
    if isinstance(v, dt.datetime):
        return "'" + v.strftime("%Y-%m-%d %H:%M:%S") + "'"
    if isinstance(v, (int, float)):
        return repr(v)
    return "'" + str(v).replace("\\", "\\\\").replace("'", "''") + "'"


def full_rows(year, small):
    items, _ = build_log(year, small)
    rows = items + noise_rows(items)
    rows.sort(key=lambda r: (r["Fecha"], r["Tipo"], r["TipoAudio"] != 0))
    for n, r in enumerate(rows):
        r.setdefault("Archivo", f"C:\\Ondaria\\Audios\\{(r.get('Clave') or r['Titulo'])[:40]}.mp3")
        r.setdefault("Usuario", "LOCUTOR1")
        r.setdefault("Siglas", "XEDM")
        r.setdefault("Cue", 0.0)
        r.setdefault("BassChannel", 1000 + n)
        r.setdefault("VersionOndaria", "3.2.1.15")
    return rows


def sql_text(year, small):
    db = f"REPORTES_ONDARIA_{year}"
    out = [f"CREATE DATABASE IF NOT EXISTS {db} CHARACTER SET utf8mb4;"]
    for m in range(1, 13):
        out.append(f"CREATE TABLE IF NOT EXISTS {db}.R{m:02d} ({' '.join(COLUMNS.split())}) ENGINE=InnoDB;")
    for m in (11, 12):
        out.append(f"DELETE FROM {db}.R{m:02d};")
    for r in full_rows(year, small):
        table = f"{db}.R{r['Fecha'].month:02d}"
        vals = ", ".join(lit(r.get(c)) for c in INSERT_COLS)
        out.append(f"INSERT INTO {table} ({', '.join(INSERT_COLS)}) VALUES ({vals});")
    return "\n".join(out) + "\n"


def sql_fingerprint(year, small):
    return hashlib.sha1(sql_text(year, small).encode()).hexdigest()[:16]


def load(year, small, client):
    """Loads the play log through the mariadb client unless it is there already (marked by a comment
    on the database holding the fingerprint of the log)."""
    db = f"REPORTES_ONDARIA_{year}"
    fp = sql_fingerprint(year, small)
    q = subprocess.run(client + ["-N", "-B", "-e",
                                 f"SELECT SCHEMA_COMMENT FROM information_schema.SCHEMATA WHERE SCHEMA_NAME='{db}'"],
                       capture_output=True, text=True)
    if q.returncode == 0 and q.stdout.strip() == f"demo {fp}":
        print(f"Bitácora de {db} ya cargada.")
        return
    text = sql_text(year, small) + f"ALTER DATABASE {db} COMMENT 'demo {fp}';\n"
    subprocess.run(client, input=text, text=True, check=True)
    print(f"Bitácora cargada en {db}.")


# ---------------------------------------------------------------- audio

def beep(hz, secs=0.2, amp=6000):
    import math
    n = int(RATE * secs)
    out = bytearray(2 * n)
    for i in range(n):
        env = min(1.0, i / 200, (n - i) / 200)
        v = int(amp * env * math.sin(2 * math.pi * hz * i / RATE))
        out[2 * i:2 * i + 2] = v.to_bytes(2, "little", signed=True)
    return bytes(out)


def speak(text, cache_dir):
    """Raw 16-bit mono PCM at RATE of the phrase, cached by its text."""
    key = hashlib.sha1(text.encode()).hexdigest()[:20]
    path = os.path.join(cache_dir, key + ".raw")
    if not os.path.exists(path):
        wav = subprocess.run(["espeak-ng", "-v", "es-419", "-s", "160", "--stdout", text], check=True,
                             stdout=subprocess.PIPE, stderr=subprocess.DEVNULL).stdout
        with wave.open(io.BytesIO(wav)) as w:
            pcm, rate, width, chans = w.readframes(w.getnframes()), w.getframerate(), w.getsampwidth(), w.getnchannels()
        if (rate, width, chans) != (RATE, 2, 1):  # another espeak build: let ffmpeg convert it
            pcm = subprocess.run(["ffmpeg", "-nostdin", "-hide_banner", "-loglevel", "error", "-i", "-",
                                  "-f", "s16le", "-ac", "1", "-ar", str(RATE), "-"],
                                 input=wav, stdout=subprocess.PIPE, check=True).stdout
        with open(path + ".tmp", "wb") as f:
            f.write(pcm)
        os.replace(path + ".tmp", path)
    with open(path, "rb") as f:
        return f.read()


def announcements(year, small):
    """(moment, kind, text) for every sound the recordings hold, in order."""
    items, gaps = build_log(year, small)
    out = []
    for it in items:
        k, when = it["TipoAudio"], it["Fecha"]
        hw = hour_words(when)
        if k == COMERCIAL:
            text = f"Comercial {it['Interprete']}, clave {spell_key(it['Clave'])}, a las {hw}"
        elif k == TEXTO:
            text = f"Texto {it['Titulo']}, clave {spell_key(it['Clave'])}, a las {hw}"
        elif k == MUSICA:
            text = f"Canción {it['Titulo']}, de {it['Interprete']}, a las {hw}"
        elif k == NOTICIA:
            text = f"{it['Titulo']}"
        elif k == VOICETRACK:
            text = f"Voicetrack de {it['Interprete']}, a las {hw}"
        elif k == URL:
            text = f"Enlace remoto, {it['Titulo']}"
        elif k == ARCHIVO:
            text = f"Archivo {it['Titulo']}, a las {hw}"
        else:
            text = it["Titulo"]
        out.append((when, k, text))
        if it["AirSecs"] >= 25:  # the end is announced too, so the whole item can be checked
            out.append((when + dt.timedelta(seconds=it["AirSecs"] - 3), k, "fin"))
    for a, b in gaps:
        out.append((a, -1, f"Locución en vivo, a las {hour_words(a)}"))
    out.sort(key=lambda x: x[0])
    return out


def render_hour(start, length, clips, out_path):
    """Encodes [start, start+length) of the timeline: silence with the clips laid over it."""
    tmp = out_path + ".part"
    enc = subprocess.Popen(["ffmpeg", "-nostdin", "-hide_banner", "-loglevel", "error", "-y",
                            "-f", "s16le", "-ar", str(RATE), "-ac", "1", "-i", "-",
                            "-c:a", "aac", "-aac_coder", "fast", "-b:a", "48k", "-f", "mp4", tmp],
                           stdin=subprocess.PIPE)
    total = int(length * RATE)
    silence = bytes(2 * RATE)
    pos = 0

    def write_silence(n):
        while n > 0:
            k = min(n, RATE)
            enc.stdin.write(silence[:2 * k])
            n -= k

    for i, (at, pcm) in enumerate(clips):
        s = int(round((at - start).total_seconds() * RATE))
        nxt = int(round((clips[i + 1][0] - start).total_seconds() * RATE)) if i + 1 < len(clips) else total
        s_clip = max(s, pos)
        if s_clip >= total or s_clip >= nxt:
            continue
        write_silence(s_clip - pos)
        skip = s_clip - s  # a clip that began in the previous hour continues here
        n = max(0, min(len(pcm) // 2 - skip, nxt - s_clip, total - s_clip))
        enc.stdin.write(pcm[2 * skip:2 * (skip + n)])
        pos = s_clip + n
    write_silence(total - pos)
    enc.stdin.close()
    if enc.wait() != 0:
        raise RuntimeError(f"ffmpeg falló al codificar {out_path}")
    os.replace(tmp, out_path)


def make_audio(year, small, demo_dir, jobs):
    root = os.path.join(demo_dir, "grabaciones")
    stamp = os.path.join(root, ".demo-audio")
    want = f"{VERSION} {year} {'small' if small else 'full'} {sql_fingerprint(year, small)}"
    if os.path.exists(stamp) and open(stamp).read().strip() == want:
        print("Grabaciones de la demostración ya presentes.")
        return root
    cache = os.path.join(demo_dir, ".voz")
    os.makedirs(cache, exist_ok=True)
    anns = announcements(year, small)
    texts = sorted({t for _, _, t in anns})
    with ThreadPoolExecutor(max_workers=jobs) as pool:
        voices = dict(zip(texts, pool.map(lambda t: speak(t, cache), texts)))
    beeps = {k: beep(hz) for k, hz in BEEP_HZ.items()}
    timeline = []
    for when, kind, text in anns:
        # A short tone marks the exact start; the voice follows at once.
        timeline.append((when, beeps[kind] + voices[text] if text != "fin" else voices[text]))
    blk = blocks(year, small)
    starts = recording_starts(blk)
    work = []
    for i, s in enumerate(starts):
        e = starts[i + 1] if i + 1 < len(starts) else blk.end
        folder = os.path.join(root, s.strftime("%Y %m"))
        os.makedirs(folder, exist_ok=True)
        clips = [c for c in timeline if s - dt.timedelta(seconds=30) <= c[0] < e]
        work.append((s, (e - s).total_seconds(), clips, os.path.join(folder, s.strftime("%Y%m%d_%H%M%S.m4a"))))
    errors = []
    lock = threading.Lock()

    def run(w):
        try:
            render_hour(*w)
            with lock:
                print(f"  {os.path.relpath(w[3], demo_dir)}", flush=True)
        except Exception as ex:  # collected, reported once below
            errors.append(str(ex))

    print(f"Generando {len(work)} grabaciones en {root} ...", flush=True)
    with ThreadPoolExecutor(max_workers=jobs) as pool:
        list(pool.map(run, work))
    if errors:
        raise SystemExit("\n".join(errors))
    with open(stamp, "w") as f:
        f.write(want + "\n")
    return root


# ---------------------------------------------------------------- Config.db

def write_config(config, demo_dir, cabina):
    rec = os.path.join(os.path.abspath(demo_dir), "grabaciones") + os.sep
    save = os.path.join(os.path.abspath(demo_dir), "fidarias") + os.sep
    os.makedirs(save, exist_ok=True)
    con = sqlite3.connect(config)
    try:
        con.execute("""CREATE TABLE IF NOT EXISTS Estaciones (
            ID INTEGER PRIMARY KEY AUTOINCREMENT, Nombre TEXT, CabinaIP TEXT, RutaAtalayo TEXT,
            RutaGuardar TEXT, Extra TEXT, Borrado INTEGER NOT NULL DEFAULT 0, TS TIMESTAMP)""")
        row = con.execute("SELECT ID FROM Estaciones WHERE Nombre = ?", (STATION,)).fetchone()
        note = DEMO_NOTE
        if row:
            con.execute("UPDATE Estaciones SET CabinaIP = ?, RutaAtalayo = ? WHERE ID = ?", (cabina, rec, row[0]))
        else:
            con.execute("INSERT INTO Estaciones (Nombre, CabinaIP, RutaAtalayo, RutaGuardar, Extra) "
                        "VALUES (?, ?, ?, ?, ?)", (STATION, cabina, rec, save, note))
        con.commit()
    finally:
        con.close()


def owns_config(config):
    """True when Config.db is absent or is the demo's own (so the demo may write it)."""
    if not os.path.exists(config):
        return True
    try:
        con = sqlite3.connect(f"file:{config}?mode=ro", uri=True)
        try:
            return con.execute("SELECT COUNT(*) FROM Estaciones WHERE Nombre = ? AND Extra = ?",
                               (STATION, DEMO_NOTE)).fetchone()[0] > 0
        finally:
            con.close()
    except sqlite3.Error:
        return False


# ---------------------------------------------------------------- expected rows

def report_rows(year, small):
    """The logged rows a report over both days lists (what tests compare against)."""
    items, _ = build_log(year, small)
    out = []
    for it in items:
        out.append(dict(Fecha=it["Fecha"].strftime("%Y-%m-%d %H:%M:%S"), Clave=it["Clave"] or "",
                        Titulo=it["Titulo"], TipoAudio=it["TipoAudio"],
                        DurAireMs=int(round((it["AirSecs"] if it["FechaFin"] else it["Duracion"]) * 1000)),
                        Fuente=it["Fuente"]))
    return dict(items=out, station=STATION)


def main():
    ap = argparse.ArgumentParser(description="Estación de demostración de Fidarias")
    ap.add_argument("command", choices=["audio", "sql", "load", "config", "owns", "rows"])
    ap.add_argument("--dir", default="build/demo", help="carpeta de la demostración")
    ap.add_argument("--year", type=int, default=2026)
    ap.add_argument("--small", action="store_true", help="solo 23:50-00:10 (para pruebas)")
    ap.add_argument("--jobs", type=int, default=2)
    ap.add_argument("--client", default="mariadb", help="orden del cliente mariadb con sus opciones")
    ap.add_argument("--config", help="ruta de Config.db")
    ap.add_argument("--cabina", default="127.0.0.1:33399")
    a = ap.parse_args()
    for tool in (["espeak-ng", "ffmpeg"] if a.command == "audio" else []):
        if not shutil.which(tool):
            raise SystemExit(f"Falta el programa {tool} (scripts/install-deps.sh lo instala).")
    if a.command == "audio":
        make_audio(a.year, a.small, a.dir, a.jobs)
    elif a.command == "sql":
        sys.stdout.write(sql_text(a.year, a.small))
    elif a.command == "load":
        load(a.year, a.small, shlex.split(a.client))
    elif a.command == "config":
        if not a.config:
            raise SystemExit("Falta --config")
        write_config(a.config, a.dir, a.cabina)
    elif a.command == "owns":
        sys.exit(0 if owns_config(a.config or "") else 1)
    elif a.command == "rows":
        json.dump(report_rows(a.year, a.small), sys.stdout, ensure_ascii=False, indent=1)
        sys.stdout.write("\n")


if __name__ == "__main__":
    main()
