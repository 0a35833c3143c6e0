/*
 * Checks the arithmetic that places a picture behind a square crop frame, and the paths and URLs
 * of the built-in avatars, all as plain function calls without a window. The square's side is the
 * view's shorter side less 48, and the cover scale is that side divided by the picture's shorter
 * side. From there a picture goes through a fit, a gesture with loose limits, a snap back to tight
 * limits, and finally a crop of the captured view. The gesture, rotation and snap cases share one
 * set of numbers: an 800 x 600 view and a 1000 x 500 picture give a side of 552 and a cover scale
 * C of 552 / 500 = 1.104.
 */
#include "features/profile/square_crop_geometry.h"
#include "models/builtin_avatar.h"

#include <QImage>
#include <QPainter>
#include <QTest>

using namespace Qt::StringLiterals;
namespace G = SquareCropGeometry;

namespace {

// The tolerance is absolute, which suits values of up to a few thousand that differ only by
// floating-point rounding.
bool near(double a, double b)
{
    return std::abs(a - b) < 1e-9;
}

bool near(QPointF a, QPointF b)
{
    return near(a.x(), b.x()) && near(a.y(), b.y());
}

} // namespace

// Qt Test pairs each slot with the one of the same name ending in _data and runs it once per row,
// so the names of a pair must change together.
class TestSquareCropGeometry : public QObject {
    Q_OBJECT
private Q_SLOTS:
    void square_data();
    void square();
    void fitCentresAtCoverScale();
    void rotations_data();
    void rotations();
    void gestureClamps_data();
    void gestureClamps();
    void gestureKeepsFocalPoint();
    void snapBack_data();
    void snapBack();
    void easeOutCubic();
    void cropMatchesReference();
    void cropGivesNothing_data();
    void cropGivesNothing();
    void avatarPaths();
    void avatarUrlMapsToShippedAsset();
};

void TestSquareCropGeometry::square_data()
{
    QTest::addColumn<QSizeF>("view");
    QTest::addColumn<double>("side");
    // 600 - 48 = 552, from the shorter side.
    QTest::newRow("800x600") << QSizeF(800, 600) << 552.0;
    QTest::newRow("portrait") << QSizeF(400, 900) << 352.0;
    QTest::newRow("exactly 48") << QSizeF(48, 300) << 0.0;
    // 20 - 48 would be negative; the side stops at 0.
    QTest::newRow("smaller") << QSizeF(20, 20) << 0.0;
}

void TestSquareCropGeometry::square()
{
    QFETCH(QSizeF, view);
    QFETCH(double, side);
    QCOMPARE(G::squareSide(view), side);
    // Holds for an empty square too: it stays centred in the view.
    QCOMPARE(G::squareRect(view).center(), QPointF(view.width() / 2, view.height() / 2));
    // Without a square there is no cover scale, so callers get an empty optional instead of a
    // scale of 0.
    if (side == 0)
        QVERIFY(!G::coverScale(view, QSizeF(100, 100), 0));
}

void TestSquareCropGeometry::fitCentresAtCoverScale()
{
    const QSizeF view(800, 600);
    const auto fit = G::fitTarget(view, QSizeF(1000, 500), 0);
    QVERIFY(fit);
    QVERIFY(near(fit->scale, 1.104));
    // Height fills the square exactly; the picture is centred.
    QVERIFY(near(fit->offset.y(), 24));
    // The scaled picture is 1104 wide, so its left edge lies at 400 - 552 = -152, outside the
    // view.
    QVERIFY(near(fit->offset.x(), 400 - 1000 * 1.104 / 2));
    QVERIFY(!G::coverScale(view, QSizeF(), 0)); // size unknown
    QVERIFY(!G::coverScale(view, QSizeF(0, 10), 0));
}

void TestSquareCropGeometry::rotations_data()
{
    QTest::addColumn<int>("turns");
    QTest::addColumn<double>("cover");
    QTest::addColumn<QPointF>("offset");
    // 1000 x 500 in an 800 x 600 view, S = 552.
    QTest::newRow("0") << 0 << 1.104 << QPointF(400 - 552, 24);
    // A quarter turn makes the picture 500 x 1000. The shorter side is still 500, so the scale
    // stays at 1.104 and only the offset changes: the 552 x 1104 result starts at (124, -252).
    QTest::newRow("1") << 1 << 1.104 << QPointF(400 - 276, 300 - 552);
    QTest::newRow("2") << 2 << 1.104 << QPointF(400 - 552, 24);
    QTest::newRow("3") << 3 << 1.104 << QPointF(400 - 276, 300 - 552);
}

void TestSquareCropGeometry::rotations()
{
    QFETCH(int, turns);
    QFETCH(double, cover);
    QFETCH(QPointF, offset);
    const auto fit = G::fitTarget(QSizeF(800, 600), QSizeF(1000, 500), turns);
    QVERIFY(fit);
    QVERIFY(near(fit->scale, cover));
    QVERIFY2(near(fit->offset, offset), qPrintable(u"%1,%2"_s.arg(fit->offset.x()).arg(fit->offset.y())));
    // Four left turns come back to the start.
    int t = turns;
    // A left turn is written as three right turns modulo 4, which keeps the value from going
    // negative: 1 becomes 0, 3, 2 and then 1 again.
    for (int i = 0; i < 4; ++i)
        t = (t + 3) % 4;
    QCOMPARE(t, turns);
}

void TestSquareCropGeometry::gestureClamps_data()
{
    QTest::addColumn<double>("factor");
    QTest::addColumn<double>("scale");
    const double c = 1.104;
    // During a gesture the scale may run from 0.5 C to 9 C, wider than the 1 C to 6 C allowed at
    // rest (see snapBack_data). Here 0.1 C is raised to 0.5 C.
    QTest::newRow("pinch in below half") << 0.1 << 0.5 * c;
    QTest::newRow("within") << 2.0 << 2 * c;
    QTest::newRow("far out") << 20.0 << 9 * c;
}

void TestSquareCropGeometry::gestureClamps()
{
    QFETCH(double, factor);
    QFETCH(double, scale);
    const QSizeF view(800, 600), image(1000, 500);
    const auto start = *G::fitTarget(view, image, 0);
    // The focal point stays at the view's centre, so only the factor acts on the result.
    const auto t = G::gestureUpdate(view, image, 0, start, QPointF(400, 300), QPointF(400, 300), factor);
    QVERIFY(t);
    QVERIFY(near(t->scale, scale));
}

void TestSquareCropGeometry::gestureKeepsFocalPoint()
{
    const QSizeF view(800, 600), image(1000, 500);
    const auto start = *G::fitTarget(view, image, 0);
    const QPointF startFocal(300, 200), focal(350, 260);
    const auto t = *G::gestureUpdate(view, image, 0, start, startFocal, focal, 1.5);
    // Turns a view position into a picture position by undoing the offset and then the scale. The
    // point first under the fingers must still be under them after they moved: here about (409.4,
    // 159.4) in picture pixels, with the offset going from (-152, 24) to (-328, -4).
    const QPointF before = (startFocal - start.offset) / start.scale;
    const QPointF after = (focal - t.offset) / t.scale;
    QVERIFY(near(before, after));
    // One finger (factor 1) pans by the finger's movement.
    const auto pan = *G::gestureUpdate(view, image, 0, start, startFocal, focal, 1);
    // The offset becomes (-102, 84), which leaves a gap above the picture. A gesture allows that;
    // closing it is left to snapTarget().
    QVERIFY(near(pan.offset, start.offset + (focal - startFocal)));
    QVERIFY(!G::gestureUpdate(view, QSizeF(), 0, start, startFocal, focal, 1));
}

void TestSquareCropGeometry::snapBack_data()
{
    const double c = 1.104;
    const QSizeF view(800, 600);
    const auto fit = *G::fitTarget(view, QSizeF(1000, 500), 0);
    QTest::addColumn<double>("scale");
    QTest::addColumn<QPointF>("offset");
    QTest::addColumn<double>("snapScale");
    QTest::addColumn<QPointF>("snapOffset");
    QTest::newRow("at rest") << c << fit.offset << c << fit.offset;
    // At half the cover scale the picture is 552 x 276, too low for the square, so the snap ends
    // at the plain fit.
    QTest::newRow("zoomed out to half") << 0.5 * c << QPointF(400 - 276, 300 - 138) << c << fit.offset;
    // Zoomed in to 9C about the centre: back to 6C about the centre.
    QTest::newRow("zoomed in to 9C") << 9 * c << QPointF(400 - 500 * 9 * c, 300 - 250 * 9 * c) << 6 * c
                                     << QPointF(400 - 500 * 6 * c, 300 - 250 * 6 * c);
    // A gap on the left (picture dragged right): the left edge meets the square's edge.
    QTest::newRow("gap left") << c << QPointF(150, 24) << c << QPointF(124, 24);
    // The bottom edge is at -10 + 552 = 542, short of the square's 576. At cover scale the height
    // equals the side, so 24 is the only vertical offset without a gap, while x = -300 already
    // covers and is kept.
    QTest::newRow("gap bottom") << c << QPointF(-300, -10) << c << QPointF(-300, 24);
    // The right edge is at -700 + 1104 = 404, short of 676, so the picture moves until its right
    // edge meets the square's, at x = -428.
    QTest::newRow("gap right") << c << QPointF(-700, 24) << c << QPointF(676 - 1104, 24);
}

void TestSquareCropGeometry::snapBack()
{
    QFETCH(double, scale);
    QFETCH(QPointF, offset);
    QFETCH(double, snapScale);
    QFETCH(QPointF, snapOffset);
    const auto t = G::snapTarget(QSizeF(800, 600), QSizeF(1000, 500), 0, { scale, offset });
    QVERIFY(t);
    QVERIFY(near(t->scale, snapScale));
    QVERIFY2(near(t->offset, snapOffset), qPrintable(u"%1,%2"_s.arg(t->offset.x()).arg(t->offset.y())));
}

void TestSquareCropGeometry::easeOutCubic()
{
    const G::Transform a { 1, QPointF(0, 0) }, b { 2, QPointF(10, -10) };
    // Both ends must be hit exactly, so that an animation finishes on its target and not a
    // rounding error beside it.
    QCOMPARE(G::interpolate(a, b, 0), a);
    QCOMPARE(G::interpolate(a, b, 1), b);
    const auto mid = G::interpolate(a, b, 0.5);
    // The eased progress at half time is 0.875, so the scale is 1 + 0.875 and the offset is 0.875
    // of (10, -10).
    QVERIFY(near(mid.scale, 1.875)); // 1 - 0.5^3
    QVERIFY(near(mid.offset, QPointF(8.75, -8.75)));
}

void TestSquareCropGeometry::cropMatchesReference()
{
    // An 800 x 600 view captured at ratio 3: a 1656 square from its centre.
    const QSizeF view(800, 600);
    QImage capture(2400, 1800, QImage::Format_ARGB32_Premultiplied);
    capture.fill(Qt::black);
    {
        // The inner scope ends the painter before the capture is read. The square starts at (124,
        // 24) in the view, so at (372, 72) in the capture; the black around it would show up in a
        // crop that is shifted or too large.
        QPainter p(&capture);
        p.fillRect(QRect(372, 72, 1656, 828), Qt::red);
        p.fillRect(QRect(372, 900, 1656, 828), Qt::blue);
    }
    const QByteArray png = G::cropCapture(capture, view, true);
    const QImage out = QImage::fromData(png, "PNG");
    QCOMPARE(out.size(), QSize(1656, 1656));
    const QImage reference = capture.copy(QRect(372, 72, 1656, 1656)).convertToFormat(QImage::Format_ARGB32);
    const QImage got = out.convertToFormat(QImage::Format_ARGB32);
    int differing = 0;
    // Every third pixel in both directions keeps the comparison quick and still checks about
    // 300,000 of them.
    for (int y = 0; y < 1656; y += 3)
        for (int x = 0; x < 1656; x += 3)
            if (got.pixel(x, y) != reference.pixel(x, y))
                ++differing;
    QCOMPARE(differing, 0);
}

void TestSquareCropGeometry::cropGivesNothing_data()
{
    QTest::addColumn<QSizeF>("view");
    QTest::addColumn<bool>("known");
    QTest::addColumn<bool>("empty");
    QTest::newRow("size unknown") << QSizeF(800, 600) << false << false;
    QTest::newRow("view too small") << QSizeF(48, 600) << true << false;
    QTest::newRow("no capture") << QSizeF(800, 600) << true << true;
}

void TestSquareCropGeometry::cropGivesNothing()
{
    QFETCH(QSizeF, view);
    QFETCH(bool, known);
    QFETCH(bool, empty);
    // The capture is three times the view's size, as in cropMatchesReference. In the first two
    // rows it is a valid image, so the empty result can only come from the unknown size or the
    // missing square.
    QImage capture = empty ? QImage() : QImage(view.width() * 3, view.height() * 3, QImage::Format_ARGB32);
    if (!empty)
        capture.fill(Qt::transparent);
    QVERIFY(G::cropCapture(capture, view, known).isEmpty());
}

void TestSquareCropGeometry::avatarPaths()
{
    const BuiltinAvatarItem item { BuiltinAvatarGender::Female, BuiltinAvatarAge::MiddleAged, u"v5"_s };
    QCOMPARE(item.cdnUrlForSkin(BuiltinAvatarSkin::Warm, u"https://cdn.example"_s),
        u"https://cdn.example/storage/avatar/v5/female_warm_middle_aged.png"_s);
    QCOMPARE(item.assetPathForSkin(BuiltinAvatarSkin::Dark),
        u"assets/icons/avatar/v5/female_dark_middle_aged.png"_s);
    QCOMPARE(item.thumbnailAssetPath(), u"assets/icons/avatar/v5/female_light_middle_aged.png"_s);
    const auto all = BuiltinAvatars::catalog();
    QCOMPARE(all.size(), 60);
    QCOMPARE(
        all.first(), (BuiltinAvatarItem { BuiltinAvatarGender::Female, BuiltinAvatarAge::Baby, u"v1"_s }));
    // Entry 5 is at v1 again with another age, so the versions v1 to v5 run within one age.
    // Together with the first and last entries this pins the order of the list.
    QCOMPARE(all[5], (BuiltinAvatarItem { BuiltinAvatarGender::Female, BuiltinAvatarAge::Primary, u"v1"_s }));
    QCOMPARE(
        all.last(), (BuiltinAvatarItem { BuiltinAvatarGender::Male, BuiltinAvatarAge::Elderly, u"v5"_s }));
}

void TestSquareCropGeometry::avatarUrlMapsToShippedAsset()
{
    const QString base = BuiltinAvatarItem::defaultBaseUrl();
    QCOMPARE(BuiltinAvatars::assetPathForUrl(base + u"/storage/avatar/v2/male_dark_teen.png"_s),
        u"assets/icons/avatar/v2/male_dark_teen.png"_s);
    // A query after the file name does not take part in the lookup.
    QCOMPARE(BuiltinAvatars::assetPathForUrl(base + u"/storage/avatar/v2/male_dark_teen.png?t=5"_s),
        u"assets/icons/avatar/v2/male_dark_teen.png"_s);
    // A path that climbs out of the avatar folder maps to nothing, and so does a known path under
    // another host.
    QVERIFY(BuiltinAvatars::assetPathForUrl(base + u"/storage/avatar/../../secret.png"_s).isEmpty());
    QVERIFY(
        BuiltinAvatars::assetPathForUrl(u"https://other/storage/avatar/v2/male_dark_teen.png"_s).isEmpty());
}

// Painting into a QImage needs no window system, so the test runs without a GUI application.
QTEST_GUILESS_MAIN(TestSquareCropGeometry)
#include "tst_square_crop_geometry.moc"
