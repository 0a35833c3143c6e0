// Draws the built-in avatar pictures into a folder at build time:
//   <out>/<variant>/<gender>_<skin>_<age>.png
// Plain shapes only (no fonts), so it runs without a display or a platform plugin.
#include <QDir>
#include <QImage>
#include <QPainter>
#include <QPainterPath>
#include <QStringList>
#include <cstdio>

namespace {

// Only the image size and the horizontal centre follow this value. The vertical centre in draw()
// and many widths are fixed pixels, so a new size needs those changed too.
constexpr int side = 192;

// The positions in these lists are the codes draw() tests, such as gender 0 or age 5, and skins
// runs parallel to skinTone. The names go into the file names, so reordering a list alone would
// put the wrong name on a picture.
const QStringList genders = { "female", "male" };
const QStringList skins = { "light", "warm", "dark" };
const QStringList ages = { "baby", "primary", "teen", "college", "middle_aged", "elderly" };

const QColor skinTone[] = { QColor(0xF6, 0xD7, 0xC3), QColor(0xE0, 0xAC, 0x80), QColor(0x8D, 0x5A, 0x3B) };
// One entry per variant, 0 to 4, here and in hairTone.
const QColor backdrop[] = { QColor(0xBF, 0xDC, 0xF5), QColor(0xF9, 0xD5, 0xA7), QColor(0xC8, 0xE6, 0xC9),
    QColor(0xE1, 0xC8, 0xF0), QColor(0xFF, 0xCD, 0xD2) };
const QColor hairTone[] = { QColor(0x2B, 0x1D, 0x16), QColor(0x6B, 0x3E, 0x1F), QColor(0xB9, 0x7A, 0x3A),
    QColor(0x1F, 0x1F, 0x2E), QColor(0x8A, 0x2D, 0x1F) };
// The index is variant + gender + age, which reaches 4 + 1 + 5 = 10 and is wrapped by % 5. A sixth
// colour would stay unused until that 5 is changed.
const QColor shirtTone[] = { QColor(0x4A, 0x7B, 0xD0), QColor(0xE5, 0x73, 0x50), QColor(0x3C, 0xA3, 0x72),
    QColor(0x8E, 0x5C, 0xC9), QColor(0xD8, 0x4A, 0x7A) };

// The arguments are used as codes and indices without a check: gender 0 to 1, skin 0 to 2, age 0
// to 5, variant 0 to 4. Shapes are painted from back to front, so the order of the steps decides
// what covers what.
QImage draw(int gender, int skin, int age, int variant)
{
    QImage image(side, side, QImage::Format_ARGB32_Premultiplied);
    image.fill(backdrop[variant]);
    QPainter p(&image);
    p.setRenderHint(QPainter::Antialiasing);
    p.setPen(Qt::NoPen);

    // Younger faces are rounder and sit lower; the body shows more for the older ages.
    const double headW = 78 - age * 2 + (age == 0 ? 10 : 0);
    // Age 0 gives a head 88 wide and 83.6 high, age 1 one of 76 by 85.12, age 5 one of 68 by
    // 76.16.
    const double headH = headW * (age == 0 ? 0.95 : 1.12);
    const QPointF centre(side / 2.0, 88 + (age == 0 ? 8 : 0));
    const QColor face = skinTone[skin];
    const QColor hair = age == 5 ? QColor(0xD8, 0xD8, 0xD8)
                                 : (age == 4 && variant % 2 ? QColor(0x7A, 0x6E, 0x66) : hairTone[variant]);

    // Long hair behind the face; the shoulders cover its lower end.
    if (gender == 0 && age > 0) {
        p.setBrush(hair);
        // This is half the hair's width as a share of headW; above 0.5 the hair shows beside the
        // face.
        const double wide = variant % 3 == 0 ? 0.66 : 0.6;
        p.drawRoundedRect(
            QRectF(centre.x() - headW * wide, centre.y() - headH * 0.5, headW * wide * 2, headH * 1.2), 30,
            30);
    }

    // Shoulders.
    p.setBrush(shirtTone[(variant + gender + age) % 5]);
    // The rectangle is taller than the room left: at age 5 it runs from about 120 to 230, and the
    // image edge cuts it at 192.
    p.drawRoundedRect(QRectF(centre.x() - 64, centre.y() + headH * 0.42, 128, 110), 48, 48);
    // The neck goes over the shirt but under the face, which is painted later and hides its upper
    // part.
    p.setBrush(face.darker(108));
    p.drawRect(QRectF(centre.x() - 12, centre.y() + headH * 0.3, 24, 22));

    // Ears and face.
    p.setBrush(face.darker(105));
    p.drawEllipse(QPointF(centre.x() - headW / 2, centre.y() + 4), 9, 12);
    p.drawEllipse(QPointF(centre.x() + headW / 2, centre.y() + 4), 9, 12);
    p.setBrush(face);
    p.drawEllipse(centre, headW / 2, headH / 2);

    // Hair on top: a cap whose fringe differs by variant.
    if (age > 0 || variant % 2) {
        // Babies get here only in the odd variants; in the even ones they have no hair.
        p.setBrush(hair);
        QPainterPath cap;
        const QRectF top(centre.x() - headW / 2 - 3, centre.y() - headH / 2 - 6, headW + 6, headH * 0.75);
        cap.moveTo(top.left(), top.center().y());
        // This runs from the left end over the top to the right end; in Qt a negative sweep is
        // clockwise.
        cap.arcTo(top, 180, -180);
        // The fringe rises with the variant, from 0.2 to 0.36 of headH above the centre. At age 1
        // that is y = 71 for variant 0 and about 57 for variant 4.
        const double fringe = centre.y() - headH * (age == 0 ? 0.38 : 0.2 + 0.04 * variant);
        if (variant == 2) {
            cap.lineTo(top.right(), fringe);
            cap.quadTo(centre.x() + 10, fringe - 18, top.left() + 6, fringe + 4);
        } else {
            cap.lineTo(top.right() - 4, fringe);
            cap.lineTo(top.left() + 4, fringe);
        }
        cap.closeSubpath();
        p.drawPath(cap);
        if (gender == 0 && variant == 4 && age > 0) // a bun
            p.drawEllipse(QPointF(centre.x(), centre.y() - headH / 2 - 8), 16, 14);
        if (gender == 0 && variant == 1 && age > 0 && age < 4) { // a bow
            p.setBrush(QColor(0xE9, 0x4B, 0x6A));
            p.drawEllipse(QPointF(centre.x() + headW * 0.32, centre.y() - headH * 0.42), 9, 7);
        }
    }

    // Eyes, brows, cheeks, mouth.
    const double eyeY = centre.y() + headH * 0.05;
    const double eyeDx = headW * 0.2;
    p.setBrush(QColor(0x2A, 0x22, 0x1E));
    const double eyeR = age == 0 ? 5.5 : 4.2;
    p.drawEllipse(QPointF(centre.x() - eyeDx, eyeY), eyeR, eyeR * (variant == 3 ? 0.6 : 1.1));
    p.drawEllipse(QPointF(centre.x() + eyeDx, eyeY), eyeR, eyeR * (variant == 3 ? 0.6 : 1.1));
    QPen line(hair.darker(130), 3, Qt::SolidLine, Qt::RoundCap);
    if (age > 0) {
        p.setPen(line);
        p.drawLine(QPointF(centre.x() - eyeDx - 7, eyeY - 11), QPointF(centre.x() - eyeDx + 6, eyeY - 12));
        p.drawLine(QPointF(centre.x() + eyeDx - 6, eyeY - 12), QPointF(centre.x() + eyeDx + 7, eyeY - 11));
        // Without this the cheeks below would get outlines.
        p.setPen(Qt::NoPen);
    }
    QColor blush(0xF0, 0x80, 0x80, skin == 2 ? 60 : 90);
    p.setBrush(blush);
    p.drawEllipse(QPointF(centre.x() - eyeDx - 6, eyeY + 13), 7, 4.5);
    p.drawEllipse(QPointF(centre.x() + eyeDx + 6, eyeY + 13), 7, 4.5);
    QPen mouth(QColor(0x9A, 0x3B, 0x3B), 3, Qt::SolidLine, Qt::RoundCap);
    p.setPen(mouth);
    p.setBrush(Qt::NoBrush);
    // drawArc() below counts in sixteenths of a degree: it starts at 200 degrees and goes 140
    // counter-clockwise, through the bottom to 340, which gives a smile. Older faces of variants 1
    // to 4 get a straight mouth.
    const double mouthY = centre.y() + headH * 0.25;
    if (variant == 0 || age == 0)
        p.drawArc(QRectF(centre.x() - 9, mouthY - 8, 18, 12), 200 * 16, 140 * 16);
    else
        p.drawLine(QPointF(centre.x() - 7, mouthY), QPointF(centre.x() + 7, mouthY));

    // Glasses for some, a beard for some men, lines for the elderly.
    if ((age >= 3 && variant == 3) || (age == 5 && variant % 2 == 0)) {
        // The brush is still off from the mouth, so the rims have no fill and the eyes stay
        // visible.
        p.setPen(QPen(QColor(0x33, 0x33, 0x33), 2.5));
        p.drawEllipse(QPointF(centre.x() - eyeDx, eyeY), 10, 9);
        p.drawEllipse(QPointF(centre.x() + eyeDx, eyeY), 10, 9);
        p.drawLine(QPointF(centre.x() - eyeDx + 10, eyeY), QPointF(centre.x() + eyeDx - 10, eyeY));
    }
    if (gender == 1 && age >= 3 && variant == 4) {
        p.setPen(Qt::NoPen);
        p.setBrush(hair);
        QPainterPath beard;
        beard.moveTo(centre.x() - headW / 2 + 4, centre.y() + 6);
        // The control point is not on the curve. At age 3 the middle of this lower edge lies 3 +
        // 0.36 * 80.64, about 32 px, below the centre, not 58.
        beard.quadTo(centre.x(), centre.y() + headH * 0.72, centre.x() + headW / 2 - 4, centre.y() + 6);
        beard.quadTo(centre.x(), centre.y() + headH * 0.34, centre.x() - headW / 2 + 4, centre.y() + 6);
        p.drawPath(beard);
    }
    if (age >= 4) {
        p.setPen(QPen(face.darker(125), 1.6, Qt::SolidLine, Qt::RoundCap));
        p.drawLine(QPointF(centre.x() - 10, centre.y() - headH * 0.3),
            QPointF(centre.x() + 10, centre.y() - headH * 0.3));
        if (age == 5)
            p.drawLine(QPointF(centre.x() - 8, centre.y() - headH * 0.25),
                QPointF(centre.x() + 8, centre.y() - headH * 0.25));
    }
    // The painter works on this image, so it is ended before the image is handed back.
    p.end();
    return image;
}

} // namespace

int main(int argc, char **argv)
{
    if (argc != 2) {
        std::fprintf(stderr, "usage: %s OUTPUT_DIR\n", argv[0]);
        // 2 stands for wrong usage, 1 for a folder or picture that could not be written, so a
        // build step sees both as failures.
        return 2;
    }
    const QString out = QString::fromLocal8Bit(argv[1]);
    // The 5 must match the variant tables above. Folders count from v1, draw() from 0. A full run
    // writes 5 * 2 * 3 * 6 = 180 pictures.
    for (int v = 0; v < 5; ++v) {
        const QString folder = out + QStringLiteral("/v%1").arg(v + 1);
        // mkpath() also succeeds when the folder exists, so the tool can run again over its old
        // output.
        if (!QDir().mkpath(folder))
            return 1;
        for (int g = 0; g < genders.size(); ++g)
            for (int s = 0; s < skins.size(); ++s)
                for (int a = 0; a < ages.size(); ++a) {
                    const QString path = folder + '/' + genders[g] + '_' + skins[s] + '_' + ages[a] + ".png";
                    if (!draw(g, s, a, v).save(path, "PNG")) {
                        std::fprintf(stderr, "cannot write %s\n", qPrintable(path));
                        // The first failure ends the run; pictures written before it stay in the
                        // folder.
                        return 1;
                    }
                }
    }
    return 0;
}
