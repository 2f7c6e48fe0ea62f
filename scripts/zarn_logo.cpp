// Draws the Zarn logo into config/ at every size the program uses. Run once after changing
// the drawing:
//   g++ -std=c++20 -fPIC scripts/zarn_logo.cpp $(pkg-config --cflags --libs Qt5Gui) -o
//   /tmp/zarn_logo QT_QPA_PLATFORM=offscreen /tmp/zarn_logo config
#include <QGuiApplication>
#include <QImage>
#include <QPainter>
#include <QPainterPath>
#include <cstdio>

namespace {

// Two classes of points on two decision regions, split by a smooth boundary.
QImage logo(int size) {
    QImage img(size, size, QImage::Format_ARGB32);
    // A new QImage holds uninitialised pixels, so it is cleared before painting; what stays
    // unpainted outside the frame is transparent.
    img.fill(Qt::transparent);
    QPainter p(&img);
    p.setRenderHint(QPainter::Antialiasing);
    // Everything below is drawn in a 256 by 256 square and scaled to the image: at size 32 the
    // factor is 0.125, and the boundary's width of 10 becomes 1.25 pixels.
    p.scale(size / 256.0, size / 256.0);

    QPainterPath frame;
    frame.addRoundedRect(QRectF(8, 8, 240, 240), 44, 44);
    p.setClipPath(frame);

    QLinearGradient warm(0, 0, 256, 256);
    warm.setColorAt(0, QColor(255, 196, 92));
    warm.setColorAt(1, QColor(240, 120, 60));
    p.fillRect(QRectF(0, 0, 256, 256), warm);

    QPainterPath region;
    region.moveTo(0, 256);
    region.lineTo(0, 150);
    // The white boundary drawn later repeats this curve; change both together or the line leaves
    // the edge of the colours.
    region.cubicTo(70, 200, 120, 40, 256, 70);
    region.lineTo(256, 256);
    region.closeSubpath();
    QLinearGradient cool(0, 100, 256, 256);
    cool.setColorAt(0, QColor(40, 120, 200));
    cool.setColorAt(1, QColor(20, 60, 140));
    p.fillPath(region, cool);

    QPainterPath boundary;
    boundary.moveTo(0, 150);
    boundary.cubicTo(70, 200, 120, 40, 256, 70);
    p.setPen(QPen(QColor(255, 255, 255, 230), 10, Qt::SolidLine, Qt::RoundCap));
    p.setBrush(Qt::NoBrush);
    p.drawPath(boundary);

    const auto dots = [&](const QColor& fill, std::initializer_list<QPointF> at, double r) {
        p.setPen(QPen(QColor(255, 255, 255), r * 0.35));
        p.setBrush(fill);
        for (const QPointF& c : at)
            p.drawEllipse(c, r, r);
    };
    // Small icons get larger dots to stay visible: at size 16 a radius of 26 is about 1.6 pixels,
    // where 17 would be about 1.1.
    dots(QColor(200, 40, 40), {{58, 62}, {104, 50}, {72, 106}, {150, 36}}, size >= 32 ? 17 : 26);
    dots(QColor(255, 220, 60), {{196, 150}, {150, 196}, {206, 206}, {110, 214}},
         size >= 32 ? 17 : 26);

    // The outline runs along the clip path, so clipping would cut off the outer half of its
    // stroke.
    p.setClipping(false);
    p.setPen(QPen(QColor(0, 0, 0, 60), 4));
    p.setBrush(Qt::NoBrush);
    p.drawPath(frame);
    return img;
}

}  // namespace

// Exits with 2 without a directory, 1 at the first image that cannot be saved and 0 otherwise. The
// directory must exist already, as saving an image does not create it.
int main(int argc, char** argv) {
    QGuiApplication app(argc, argv);
    if (argc < 2) {
        std::fputs("usage: zarn_logo <config directory>\n", stderr);
        return 2;
    }
    const QString dir = QString::fromLocal8Bit(argv[1]);
    for (int size : {16, 24, 32, 48, 256}) {
        if (!logo(size).save(dir + QStringLiteral("/logo_%1.png").arg(size))) return 1;
    }
    return logo(64).save(dir + QStringLiteral("/logo.png")) ? 0 : 1;
}
