// The cropper item and the crop page's state without a window: the first fit, the gesture
// clamps and the spring back, rotations, the crop by pixels, and the page's counters.
#include "features/profile/avatar_crop_controller.h"
#include "features/profile/square_image_cropper.h"

#include <QBuffer>
#include <QElapsedTimer>
#include <QImage>
#include <QPainter>
#include <QSignalSpy>
#include <QTest>

using namespace Qt::StringLiterals;

namespace {

// Left half red, right half blue, with a green band across the top tenth.
QImage halves(int w, int h)
{
    QImage image(w, h, QImage::Format_ARGB32);
    QPainter p(&image);
    p.fillRect(0, 0, w / 2, h, Qt::red);
    // The right half takes w - w / 2, so an odd width leaves no unpainted column: a width of 5
    // splits into 2 and 3. That matters because a new QImage starts with undefined pixels.
    p.fillRect(w / 2, 0, w - w / 2, h, Qt::blue);
    p.fillRect(0, 0, w, h / 10, Qt::green);
    return image;
}

// PNG is lossless, so the cropper starts from exactly the colours that halves() painted.
QByteArray encode(const QImage &image)
{
    QByteArray out;
    QBuffer b(&out);
    b.open(QIODevice::WriteOnly);
    image.save(&b, "PNG");
    return out;
}

bool near(double a, double b, double eps = 1e-6)
{
    return std::abs(a - b) <= eps;
}

// Sets the size before the bytes, so the view is already known when the picture arrives. Both
// waits run the event loop and give up with false after three seconds.
struct Cropper {
    SquareImageCropper item;
    Cropper(QSizeF view, const QByteArray &bytes)
    {
        item.setSize(view);
        item.setImageBytes(bytes);
    }
    bool waitFitted()
    {
        return QTest::qWaitFor([&] { return item.fitted(); }, 3000);
    }
    // True at once if no animation has begun, so a test that expects one has to see animating()
    // before it calls this.
    bool waitRest()
    {
        return QTest::qWaitFor([&] { return !item.animating(); }, 3000);
    }
};

} // namespace

class TestSquareImageCropper : public QObject {
    Q_OBJECT
private Q_SLOTS:
    void firstFitIsImmediateAndCentred()
    {
        Cropper c({ 800, 600 }, encode(halves(1000, 500)));
        QVERIFY(c.waitFitted());
        // The first fit is applied directly; later refits, such as the one after a rotation, are
        // animated.
        QVERIFY(!c.item.animating());
        QCOMPARE(c.item.imageSize(), QSize(1000, 500));
        QVERIFY(near(c.item.pictureScale(), 1.104));
        QCOMPARE(c.item.squareRect(), QRectF(124, 24, 552, 552));
        // Height exactly fills the square; centred across.
        QVERIFY(near(c.item.pictureOffset().y(), 24));
        QVERIFY(near(c.item.pictureOffset().x(), 400 - 1104 / 2.0));
    }

    void gestureClampsAndSpringsBack_data()
    {
        QTest::addColumn<double>("factor");
        QTest::addColumn<double>("during"); // multiple of C while the fingers are down
        QTest::addColumn<double>("rest");
        QTest::newRow("zoom out far") << 0.1 << 0.5 << 1.0;
        // 0.8 C is allowed while the fingers are down but lies below the resting minimum of 1 C,
        // so it springs back.
        QTest::newRow("zoom out a little") << 0.8 << 0.8 << 1.0;
        QTest::newRow("zoom in far") << 20.0 << 9.0 << 6.0;
        // 3 C is inside both ranges, so letting go starts no animation.
        QTest::newRow("zoom in within range") << 3.0 << 3.0 << 3.0;
    }
    void gestureClampsAndSpringsBack()
    {
        QFETCH(double, factor);
        QFETCH(double, during);
        QFETCH(double, rest);
        Cropper c({ 800, 600 }, encode(halves(1000, 500)));
        QVERIFY(c.waitFitted());
        const double cover = c.item.coverScaleValue();
        const QPointF centre = c.item.squareRect().center();
        c.item.beginGesture(centre);
        c.item.updateGesture(centre, factor);
        // The gesture starts at the cover scale, so factor 20 asks for 20 C and is held at 9 C.
        QVERIFY(near(c.item.pictureScale(), during * cover));
        QElapsedTimer clock;
        clock.start();
        c.item.endGesture();
        QCOMPARE(c.item.animating(), rest != during);
        QVERIFY(c.waitRest());
        // Only a lower bound is checked, because a busy machine may take longer; the 20 ms allow
        // for coarse timers.
        if (rest != during)
            QVERIFY(clock.elapsed() >= SquareCropGeometry::snapMs - 20);
        QVERIFY(near(c.item.pictureScale(), rest * cover, 1e-9));
        // At rest the square is covered.
        const QRectF square = c.item.squareRect();
        // The offset is the picture's top left corner. After the spring back to 1 C the picture's
        // top and bottom lie exactly on the square's edges, so the comparisons need a small
        // tolerance.
        const QPointF o = c.item.pictureOffset();
        QVERIFY(o.x() <= square.left() + 1e-9 && o.y() <= square.top() + 1e-9);
        QVERIFY(o.x() + 1000 * c.item.pictureScale() >= square.right() - 1e-9);
        QVERIFY(o.y() + 500 * c.item.pictureScale() >= square.bottom() - 1e-9);
    }

    void dragOpeningAGapSpringsToTheEdge()
    {
        Cropper c({ 800, 600 }, encode(halves(1000, 500)));
        QVERIFY(c.waitFitted());
        const double scale = c.item.pictureScale();
        c.item.beginGesture({ 400, 300 });
        c.item.updateGesture({ 400, 420 }, 1); // down by 120: a gap at the top
        QVERIFY(near(c.item.pictureOffset().y(), 144));
        c.item.endGesture();
        QVERIFY(c.waitRest());
        QVERIFY(near(c.item.pictureOffset().y(), 24));
        // The scale was already within the resting limits, so only the position springs back.
        QVERIFY(near(c.item.pictureScale(), scale));
    }

    void wheelStepZoomsAboutThePointer()
    {
        Cropper c({ 800, 600 }, encode(halves(1000, 500)));
        QVERIFY(c.waitFitted());
        const double cover = c.item.coverScaleValue();
        c.item.zoomAt({ 400, 300 }, 2);
        QVERIFY(c.waitRest());
        QVERIFY(near(c.item.pictureScale(), 2 * cover));
        // The picture point under the pointer stayed there: the centre of the picture.
        QVERIFY(near(c.item.pictureOffset().x(), 400 - 1000 * cover));
    }

    void rotationsRefitOverTime()
    {
        Cropper c({ 800, 600 }, encode(halves(1000, 500)));
        QVERIFY(c.waitFitted());
        const SquareCropGeometry::Transform start { c.item.pictureScale(), c.item.pictureOffset() };
        for (int turn = 1; turn <= 4; ++turn) {
            QElapsedTimer clock;
            clock.start();
            // The turns go 1, 2, 3 and back to 0, so the last step is also a change and gets its
            // own animation.
            c.item.setQuarterTurns(turn % 4);
            // Waiting for the start first keeps waitRest() from returning before the animation has
            // begun.
            QTRY_VERIFY(c.item.animating());
            QVERIFY(c.waitRest());
            QVERIFY(clock.elapsed() >= SquareCropGeometry::fitMs - 20);
            // The cover scale is 1.104 for each turn, so it is the offset, (-152, 24) upright and
            // (124, -252) on its side, that shows whether the refit took the rotation into
            // account.
            const auto fit = SquareCropGeometry::fitTarget({ 800, 600 }, { 1000, 500 }, turn % 4);
            QVERIFY(near(c.item.pictureScale(), fit->scale));
            QVERIFY(near(c.item.pictureOffset().x(), fit->offset.x()));
            QVERIFY(near(c.item.pictureOffset().y(), fit->offset.y()));
        }
        QVERIFY(near(c.item.pictureScale(), start.scale));
        QCOMPARE(c.item.quarterTurns(), 0);
    }

    void cropComparedByPixels()
    {
        Cropper c({ 800, 600 }, encode(halves(1000, 500)));
        QVERIFY(c.waitFitted());
        const QByteArray png = c.item.crop().result();
        QImage out;
        QVERIFY(out.loadFromData(png, "PNG"));
        // The side of 552 is rendered at three times its size.
        QCOMPARE(out.size(), QSize(1656, 1656));
        // The square covers the middle 500 x 500 of the picture: red left, blue right, the
        // green band across the top tenth, nothing transparent.
        QImage reference = halves(1000, 500)
                               .copy(250, 0, 500, 500)
                               .scaled(1656, 1656, Qt::IgnoreAspectRatio, Qt::SmoothTransformation);
        int differing = 0;
        // Steps of 37 from 8 give 45 x 45 samples and stay off the colour edges, where smooth
        // scaling blends: the nearest column to the edge at 828 is 822, and the nearest row to the
        // band's edge at about 166 is 156.
        for (int y = 8; y < 1656; y += 37)
            for (int x = 8; x < 1656; x += 37) {
                const QColor a = out.pixelColor(x, y);
                const QColor b = reference.pixelColor(x, y);
                // The three channel differences together may reach 24, since the crop and the
                // reference are scaled separately; the alpha must be exactly opaque.
                if (std::abs(a.red() - b.red()) + std::abs(a.green() - b.green())
                            + std::abs(a.blue() - b.blue())
                        > 24
                    || a.alpha() != 255)
                    ++differing;
            }
        QCOMPARE(differing, 0);

        // Turned once clockwise, the left (red) half is on top.
        c.item.setQuarterTurns(1);
        QTRY_VERIFY(c.item.animating());
        QVERIFY(c.waitRest());
        QImage turned;
        QVERIFY(turned.loadFromData(c.item.crop().result(), "PNG"));
        QCOMPARE(turned.pixelColor(828, 200), QColor(Qt::red));
        QCOMPARE(turned.pixelColor(828, 1450), QColor(Qt::blue));
        // The green band turns from the top to the right side. It is 50 of 500 picture pixels
        // wide, about 166 in the output, so it starts near x = 1490.
        QCOMPARE(turned.pixelColor(1640, 828), QColor(Qt::green));
    }

    void unreadableOrTooSmallGivesNothing()
    {
        Cropper bad({ 800, 600 }, "definitely not a picture"_ba);
        // A failed decode is not reported by anything this test waits on, so it allows a fixed
        // time before checking that nothing became known.
        QTest::qWait(100);
        QVERIFY(!bad.item.imageSizeKnown());
        QVERIFY(!bad.item.fitted());
        QVERIFY(bad.item.crop().result().isEmpty());
        bad.item.beginGesture({ 1, 1 });
        bad.item.updateGesture({ 5, 5 }, 3); // ignored without a cover scale
        // The scale is still 1.0, the value it has before a first fit.
        QCOMPARE(bad.item.pictureScale(), 1.0);

        // A view 48 wide leaves a square with side 0. The picture itself is readable, so its size
        // is known and yet there is nothing to crop.
        Cropper tiny({ 48, 300 }, encode(halves(100, 100)));
        QTest::qWait(100);
        QVERIFY(tiny.item.imageSizeKnown());
        QVERIFY(tiny.item.crop().result().isEmpty());
    }

    void resizeResnapsToCover()
    {
        Cropper c({ 800, 600 }, encode(halves(1000, 500)));
        QVERIFY(c.waitFitted());
        // The old scale of 1.104 would make the picture 552 high in a square of 952. The new cover
        // scale is 952 / 500 = 1.904.
        c.item.setSize({ 1200, 1000 }); // the square grows to 952: the picture must grow
        QTRY_VERIFY(c.item.animating());
        QVERIFY(c.waitRest());
        QVERIFY(near(c.item.pictureScale(), c.item.coverScaleValue()));
        QVERIFY(near(c.item.coverScaleValue(), 952.0 / 500));
    }

    void cropPageCounters()
    {
        QStringList notices;
        AvatarCropController page(encode(halves(100, 60)), [&](const QString &k) { notices << k; });
        // Two fingers down, one lifted: still touching; never below zero.
        page.pointerDown();
        page.pointerDown();
        page.pointerUp();
        QVERIFY(page.touching());
        page.pointerUp();
        // One lift more than there were touches; the count stops at 0, so the next touch counts
        // from 1 again.
        page.pointerUp();
        QCOMPARE(page.pointersDown(), 0);
        QVERIFY(!page.touching());
        // Rotate left: a quarter turn counter-clockwise each time.
        QList<int> turns;
        for (int i = 0; i < 4; ++i) {
            page.rotateLeft();
            turns << page.quarterTurns();
        }
        // Each left turn adds three right turns modulo 4, so the value stays between 0 and 3 and
        // can be passed to the cropper's setQuarterTurns() as it is.
        QCOMPARE(turns, (QList<int> { 3, 2, 1, 0 }));
    }

    void cropPageDone()
    {
        QStringList notices;
        AvatarCropController page(encode(halves(1000, 500)), [&](const QString &k) { notices << k; });
        Cropper c({ 800, 600 }, page.imageBytes());
        QVERIFY(c.waitFitted());
        QSignalSpy finished(&page, &AvatarCropController::finished);
        page.confirm(&c.item);
        // The page is busy as soon as confirm() returns, before the event loop runs again. That is
        // what lets it turn away the rotation and the second confirm() that follow.
        QVERIFY(page.busy());
        page.rotateLeft(); // ignored while busy
        QCOMPARE(page.quarterTurns(), 0);
        page.confirm(&c.item); // one crop at a time
        QTRY_COMPARE(finished.size(), 1);
        QImage out;
        // The signal carries the finished crop as PNG bytes in its only checked argument.
        QVERIFY(out.loadFromData(finished.at(0).at(0).toByteArray(), "PNG"));
        QCOMPARE(out.size(), QSize(1656, 1656));
        QVERIFY(notices.isEmpty());

        // An unreadable picture: nothing comes back, a notice, and the page is usable again.
        AvatarCropController broken("garbage"_ba, [&](const QString &k) { notices << k; });
        // There is no wait for a fit, since this picture never gets one; confirm() has to cope
        // with that.
        Cropper none({ 800, 600 }, broken.imageBytes());
        QSignalSpy nothing(&broken, &AvatarCropController::finished);
        broken.confirm(&none.item);
        QTRY_VERIFY(!broken.busy());
        QCOMPARE(nothing.size(), 0);
        // Both pages write to the same list, which was still empty after the successful crop, so
        // this also shows that the failure is reported exactly once.
        QCOMPARE(notices, QStringList { u"profile.avatarCropFailed"_s });
    }
};

QTEST_MAIN(TestSquareImageCropper)
#include "tst_square_image_cropper.moc"
