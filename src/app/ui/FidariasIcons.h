#pragma once
// The main window's pictures, drawn at run time so they stay sharp and need no image files:
// the action list (32 x 32) and the audio-type list (16 x 16).
#include <QList>
#include <QPixmap>

// Action pictures by index: 0 generate files, 1 exit, 2 show, 3 (unused), 4 broadcasters.
QList<QPixmap> ImagenesAcciones();
// Audio-type pictures by index: 0 commercials, 1 songs and other audio, 2 spoken word.
QList<QPixmap> ImagenesTipoAudio();
