// --profile WHAT: the profile pages of a signed-in user: "editor" (the editor page), "avatar"
// (the avatar page with a built-in avatar chosen and its skin picker open), "crop" (the crop
// page over a picked picture).

#include "app/service_locator.h"
#include "features/profile/avatar_edit_controller.h"
#include "features/profile/square_image_cropper.h"
#include "models/builtin_avatar.h"
#include "player_shot_rig.h"
#include "scenario.h"
#include "services/auth/auth_controller.h"

#include <QBuffer>
#include <QImage>
#include <QLinearGradient>
#include <QPainter>
#include <QQuickItem>
#include <QQuickView>

using namespace Qt::StringLiterals;

namespace {

// A landscape "photo": sky, sun, hills and a path.
QByteArray landscape()
{
    // Wider than high, so a square crop has to leave part of it out: a 1000 pixel square drops 600
    // pixels of width. QImage does not clear its memory, but the sky fill below covers every
    // pixel.
    QImage image(1600, 1000, QImage::Format_RGB32);
    QPainter p(&image);
    p.setRenderHint(QPainter::Antialiasing);
    // Ends at y = 700; below that the gradient keeps its last colour, mostly hidden by the hills.
    QLinearGradient sky(0, 0, 0, 700);
    sky.setColorAt(0, QColor(0x5B, 0x9B, 0xD5));
    sky.setColorAt(1, QColor(0xF4, 0xC7, 0x9A));
    p.fillRect(image.rect(), sky);
    p.setPen(Qt::NoPen);
    p.setBrush(QColor(0xFF, 0xE0, 0x8A));
    p.drawEllipse(QPointF(1100, 320), 110, 110);
    p.setBrush(QColor(0x4E, 0x8B, 0x5A));
    // Spans y 600 to 1400 in an image 1000 high, so only the top of the ellipse shows, as a hill.
    // The next one overlaps it because it is painted later.
    p.drawEllipse(QRectF(-300, 600, 1400, 800));
    p.setBrush(QColor(0x3B, 0x6E, 0x47));
    p.drawEllipse(QRectF(700, 650, 1300, 700));
    p.setBrush(QColor(0xD9, 0xC2, 0x9C));
    // 80 pixels wide at the bottom edge and 15 at the top, which makes the path seem to run into
    // the distance.
    QPolygonF path { { 760, 1000 }, { 840, 1000 }, { 820, 700 }, { 805, 700 } };
    p.drawPolygon(path);
    // The painter has to let go of the image before it is saved.
    p.end();
    QByteArray out;
    QBuffer b(&out);
    b.open(QIODevice::WriteOnly);
    image.save(&b, "JPEG", 90);
    return out;
}

// routed() signs the demo user in, and show() then drives the page the route opened, through its
// own controller rather than by mouse clicks.
class ProfileScenario : public RouteShot::Scenario {
public:
    ProfileScenario()
        : Scenario(u"profile"_s)
    { }

    QList<QCommandLineOption> options() const override
    {
        return { { u"profile"_s, u"the profile page to show: editor, avatar or crop"_s, u"what"_s } };
    }

    void routed(RouteShot::Run &) override
    {
        if (auto *auth = ServiceLocator::instance().find<AuthController>()) {
            auto session = std::make_shared<AuthSession>();
            session->accessToken = u"shot-token"_s;
            session->userId = u"shot-user"_s;
            session->nickname = u"Merle"_s;
            session->phone = u"+8613812345678"_s;
            // A built-in avatar, so the pages start with a picture the app knows and not an
            // uploaded one.
            session->avatarUrl = BuiltinAvatars::cdnUrl(
                BuiltinAvatarAge::College, BuiltinAvatarGender::Female, BuiltinAvatarSkin::Warm, u"v4"_s);
            auth->setSession(session);
        }
    }

    void show(RouteShot::Run &run) override
    {
        const QString what = run.value(u"profile"_s);
        QQuickItem *root = run.view->contentItem();
        if (what == u"editor")
            return RouteShot::settle(600);
        QQuickItem *page = PlayerShotRig::findShown(root, u"avatar-edit-page"_s);
        // A missing page and a page without this controller both end as null, so one check covers
        // them.
        auto *edit = page ? page->property("controller").value<AvatarEditController *>() : nullptr;
        if (!edit) {
            qWarning("profile: no avatar page");
            return;
        }
        if (what == u"avatar") {
            // The index is 11 in both calls, so the skin is chosen on the very cell that was
            // tapped; the tap has to come first.
            edit->tapCell(0, 2 * 5 + 1);
            edit->selectSkin(0, 2 * 5 + 1, 1);
            RouteShot::settle(700);
        } else if (what == u"crop") {
            // Takes the place of a file dialog: the pick is begun, then handed the JPEG bytes
            // directly.
            edit->beginPick();
            edit->pickedBytes(landscape());
            // Looks the cropper up again on each pass, since it may not be there yet when the wait
            // begins. After 5 seconds the run goes on even if the picture is not fitted.
            RouteShot::waitFor(
                [&] {
                    auto *cropper = qobject_cast<SquareImageCropper *>(
                        PlayerShotRig::findShown(root, u"avatar-cropper"_s));
                    return cropper && cropper->fitted();
                },
                5000);
            RouteShot::settle(700);
        }
    }
};

const RouteShot::Registrar<ProfileScenario> registrar;

} // namespace
