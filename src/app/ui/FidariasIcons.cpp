/*
 * Paints the program's icons at run time with QPainter on transparent square pixmaps: four
 * 32-pixel action pictures and three 16-pixel audio-type pictures. ImagenesAcciones returns them
 * in the index order the form picks by number (0 generate, 1 exit, 2 show, 3 empty, 4
 * broadcasters). ImagenesTipoAudio returns commercial, music and voice for the grid's image list.
 * Each call repaints every picture.
 */
#include "FidariasIcons.h"

#include <QPainter>
#include <QPainterPath>

namespace {

QPixmap Lienzo(int Lado) {
    QPixmap pm(Lado, Lado);
    // A new QPixmap's contents are undefined, so it is cleared to transparent before painting.
    pm.fill(Qt::transparent);
    return pm;
}

void Pluma(QPainter& P, const QColor& C, qreal W) {
    // Round caps and joins soften the ends of the short strokes at these small sizes.
    P.setPen(QPen(C, W, Qt::SolidLine, Qt::RoundCap, Qt::RoundJoin));
}

// A sheet with a folded corner and a down arrow: files being made.
QPixmap Generar() {
    QPixmap pm = Lienzo(32);
    QPainter p(&pm);
    p.setRenderHint(QPainter::Antialiasing);
    QPainterPath hoja;
    hoja.moveTo(6, 3);
    hoja.lineTo(19, 3);
    hoja.lineTo(25, 9);
    hoja.lineTo(25, 29);
    hoja.lineTo(6, 29);
    hoja.closeSubpath();
    Pluma(p, QColor(60, 70, 90), 1.4);
    p.setBrush(QColor(250, 250, 245));
    p.drawPath(hoja);
    p.setBrush(QColor(215, 220, 230));
    p.drawPolygon(QPolygonF({QPointF(19, 3), QPointF(19, 9), QPointF(25, 9)}));
    // Sound wave across the sheet.
    Pluma(p, QColor(40, 110, 200), 1.6);
    // Seven bars centred on y = 15, spaced 2.1 pixels apart from x = 9. The last one sits at 9 + 6
    // * 2.1 = 21.6, inside the sheet's right edge at 25.
    const qreal alturas[] = {3, 6, 9, 5, 8, 4, 2};
    for (int i = 0; i < 7; ++i) {
        const qreal x = 9 + i * 2.1;
        p.drawLine(QPointF(x, 15 - alturas[i] / 2), QPointF(x, 15 + alturas[i] / 2));
    }
    // Green arrow into the sheet's corner.
    p.setPen(Qt::NoPen);
    p.setBrush(QColor(40, 160, 70));
    // Drawn after the wave so it covers the sheet's lower right. Its centre (23, 24) and radius
    // 7.5 reach 30.5, past the sheet's bottom at 29 but still inside the 32-pixel canvas.
    p.drawEllipse(QPointF(23, 24), 7.5, 7.5);
    Pluma(p, Qt::white, 2.2);
    p.drawLine(QPointF(23, 19.5), QPointF(23, 28));
    p.drawLine(QPointF(19.5, 24.5), QPointF(23, 28));
    p.drawLine(QPointF(26.5, 24.5), QPointF(23, 28));
    return pm;
}

// An open door with an arrow going out.
QPixmap Salir() {
    QPixmap pm = Lienzo(32);
    QPainter p(&pm);
    p.setRenderHint(QPainter::Antialiasing);
    Pluma(p, QColor(90, 60, 40), 1.4);
    p.setBrush(QColor(235, 225, 210));
    p.drawRect(QRectF(5, 3, 15, 26));
    p.setBrush(QColor(165, 105, 60));
    // The door leaf is drawn over the left of the frame. Its edge runs from y 6 to 31, so it looks
    // swung outward.
    p.drawPolygon(QPolygonF({QPointF(5, 3), QPointF(14, 6), QPointF(14, 31), QPointF(5, 29)}));
    p.setPen(Qt::NoPen);
    p.setBrush(QColor(250, 210, 80));
    p.drawEllipse(QPointF(12, 17), 1.2, 1.2);
    Pluma(p, QColor(200, 40, 40), 3);
    // The shaft and the two heads meet at (29, 16).
    p.drawLine(QPointF(16, 16), QPointF(29, 16));
    p.drawLine(QPointF(24, 11), QPointF(29, 16));
    p.drawLine(QPointF(24, 21), QPointF(29, 16));
    return pm;
}

// A magnifying glass over a list: show the report.
QPixmap Mostrar() {
    QPixmap pm = Lienzo(32);
    QPainter p(&pm);
    p.setRenderHint(QPainter::Antialiasing);
    Pluma(p, QColor(60, 70, 90), 1.2);
    p.setBrush(QColor(250, 250, 245));
    p.drawRect(QRectF(3, 3, 20, 24));
    Pluma(p, QColor(120, 130, 150), 1.6);
    for (int i = 0; i < 5; ++i)
        p.drawLine(QPointF(7, 8 + i * 4), QPointF(19, 8 + i * 4));
    Pluma(p, QColor(30, 60, 120), 3);
    // Alpha 200 lets the list lines show through the lens.
    p.setBrush(QColor(180, 215, 250, 200));
    p.drawEllipse(QPointF(19, 18), 6.5, 6.5);
    Pluma(p, QColor(30, 60, 120), 4);
    p.drawLine(QPointF(24, 23), QPointF(29.5, 28.5));
    return pm;
}

// A radio mast with waves: the broadcasters.
QPixmap Estaciones() {
    QPixmap pm = Lienzo(32);
    QPainter p(&pm);
    p.setRenderHint(QPainter::Antialiasing);
    Pluma(p, QColor(70, 70, 80), 2);
    p.drawLine(QPointF(16, 12), QPointF(9, 30));
    p.drawLine(QPointF(16, 12), QPointF(23, 30));
    p.drawLine(QPointF(11.5, 24), QPointF(20.5, 24));
    p.drawLine(QPointF(13.5, 18), QPointF(18.5, 18));
    p.setPen(Qt::NoPen);
    p.setBrush(QColor(210, 40, 40));
    p.drawEllipse(QPointF(16, 10), 3, 3);
    Pluma(p, QColor(210, 40, 40), 2);
    p.setBrush(Qt::NoBrush);
    for (int r = 7; r <= 13; r += 6) {
        // Angles are in sixteenths of a degree: the two calls cover 30° to 90° and 90° to 150°,
        // for radii 7 and 13.
        p.drawArc(QRectF(16 - r, 10 - r, 2 * r, 2 * r), 30 * 16, 60 * 16);
        p.drawArc(QRectF(16 - r, 10 - r, 2 * r, 2 * r), 90 * 16, 60 * 16);
    }
    return pm;
}

// Commercials: a price tag.
QPixmap Comercial() {
    QPixmap pm = Lienzo(16);
    QPainter p(&pm);
    p.setRenderHint(QPainter::Antialiasing);
    Pluma(p, QColor(150, 90, 0), 1);
    p.setBrush(QColor(250, 190, 40));
    p.drawPolygon(
        QPolygonF({QPointF(1.5, 8), QPointF(6, 3), QPointF(14.5, 3), QPointF(14.5, 13), QPointF(6, 13)}));
    p.setBrush(Qt::white);
    p.drawEllipse(QPointF(5.5, 8), 1.3, 1.3);
    QFont f;
    f.setPixelSize(9);
    f.setBold(true);
    p.setFont(f);
    p.setPen(QColor(120, 60, 0));
    // The "$" is centred in the tag's right part, clear of the hole at x = 5.5.
    p.drawText(QRectF(7, 3, 8, 10), Qt::AlignCenter, QStringLiteral("$"));
    return pm;
}

// Songs and other audio: a note.
QPixmap Musica() {
    QPixmap pm = Lienzo(16);
    QPainter p(&pm);
    p.setRenderHint(QPainter::Antialiasing);
    p.setPen(Qt::NoPen);
    p.setBrush(QColor(40, 100, 200));
    p.drawEllipse(QPointF(4.5, 12.5), 3, 2.3);
    p.drawEllipse(QPointF(11.5, 10.5), 3, 2.3);
    Pluma(p, QColor(40, 100, 200), 1.6);
    p.drawLine(QPointF(7.2, 12), QPointF(7.2, 2.5));
    p.drawLine(QPointF(14.2, 10), QPointF(14.2, 1));
    p.setPen(Qt::NoPen);
    // The beam joins the tops of both stems.
    p.drawPolygon(QPolygonF({QPointF(6.4, 2.5), QPointF(15, 0.5), QPointF(15, 3.5), QPointF(6.4, 5.5)}));
    return pm;
}

// Spoken word (voice tracks, news, locutions): a microphone.
QPixmap Voz() {
    QPixmap pm = Lienzo(16);
    QPainter p(&pm);
    p.setRenderHint(QPainter::Antialiasing);
    Pluma(p, QColor(60, 60, 70), 1);
    p.setBrush(QColor(200, 60, 60));
    p.drawRoundedRect(QRectF(5, 0.5, 6, 9), 3, 3);
    Pluma(p, QColor(60, 60, 70), 1.4);
    p.setBrush(Qt::NoBrush);
    // Starts at 200° and sweeps 140° to 340°, drawing the cradle under the capsule.
    p.drawArc(QRectF(3, 3, 10, 9), 200 * 16, 140 * 16);
    p.drawLine(QPointF(8, 12), QPointF(8, 15));
    p.drawLine(QPointF(5, 15), QPointF(11, 15));
    return pm;
}

} // namespace

QList<QPixmap> ImagenesAcciones() {
    // Slot 3 is an empty pixmap, so the indices of the other pictures stay as the form expects.
    return {Generar(), Salir(), Mostrar(), QPixmap(), Estaciones()};
}

QList<QPixmap> ImagenesTipoAudio() {
    return {Comercial(), Musica(), Voz()};
}
