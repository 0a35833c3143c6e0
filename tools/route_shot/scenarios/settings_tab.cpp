// --settings WHAT: the Settings tab and its pages in the states a picture cannot reach by a
// route alone: "signed-in" (a user with a nickname and a phone), "theme" (the theme sheet
// open), "dev" (the About page with developer mode on), "feedback" (the form filled in, with
// the context of an episode), "picker" (the form's picture picker open on a folder of
// pictures, two of them picked).

#include "app/service_locator.h"
#include "player_shot_rig.h"
#include "scenario.h"
#include "services/auth/auth_controller.h"
#include "services/dev_mode/dev_mode_service.h"

#include <QDir>
#include <QImage>
#include <QLinearGradient>
#include <QMetaObject>
#include <QPainter>
#include <QQuickItem>
#include <QQuickView>
#include <QTemporaryDir>

#include <memory>

using namespace Qt::StringLiterals;

namespace {

std::unique_ptr<QTemporaryDir> g_pictures;

// A folder as a user's screenshots would be: a few pictures of both shapes and subfolders.
QString makePictures()
{
    g_pictures = std::make_unique<QTemporaryDir>();
    QDir dir(g_pictures->path());
    for (const char *sub : { "Camera", "Screenshots", "Wallpapers" })
        dir.mkdir(QString::fromLatin1(sub));
    const char *colours[][2] = { { "#ff8a65", "#ffd54f" }, { "#26a69a", "#9ccc65" }, { "#5c6bc0", "#ab47bc" },
        { "#ef5350", "#ffa726" }, { "#29b6f6", "#26c6da" }, { "#8d6e63", "#d4e157" },
        { "#78909c", "#eceff1" } };
    int i = 0;
    for (const auto &c : colours) {
        const QSize size = i % 3 == 1 ? QSize(390, 844) : QSize(1280, 800);
        QImage image(size, QImage::Format_RGB32);
        QPainter p(&image);
        QLinearGradient g(0, 0, size.width(), size.height());
        g.setColorAt(0, QColor(QString::fromLatin1(c[0])));
        g.setColorAt(1, QColor(QString::fromLatin1(c[1])));
        p.fillRect(image.rect(), g);
        p.end();
        image.save(dir.filePath(u"Screenshot 2026-12-%1.png"_s.arg(20 + i++)));
    }
    return dir.path();
}

class SettingsScenario : public RouteShot::Scenario {
public:
    SettingsScenario()
        : Scenario(u"settings"_s)
    { }

    QList<QCommandLineOption> options() const override
    {
        return { { u"settings"_s, u"the settings tab's state: signed-in, theme, dev, feedback or picker"_s,
            u"what"_s } };
    }

    // Once the route is open: start-up has published its own (empty) session by then.
    void routed(RouteShot::Run &run) override
    {
        const QString what = run.value(u"settings"_s);
        auto &locator = ServiceLocator::instance();
        if (what == u"signed-in" || what == u"theme") {
            if (auto *auth = locator.find<AuthController>()) {
                auto session = std::make_shared<AuthSession>();
                session->accessToken = u"shot-token"_s;
                session->userId = u"shot-user"_s;
                session->nickname = u"Merle"_s;
                session->phone = u"+8613812345678"_s;
                auth->setSession(session);
            }
        }
        if (what == u"dev") {
            if (auto *dev = locator.find<DevModeService>(); dev && !dev->enabled())
                dev->toggle();
        }
    }

    void show(RouteShot::Run &run) override
    {
        const QString what = run.value(u"settings"_s);
        QQuickItem *root = run.view->contentItem();
        if (what == u"theme") {
            if (QQuickItem *tile = PlayerShotRig::findShown(root, u"settings-theme"_s))
                QMetaObject::invokeMethod(tile, "tapped");
            else
                qWarning("settings: no theme row");
        } else if (what == u"feedback") {
            QQuickItem *description = PlayerShotRig::findShown(root, u"feedback-description-field"_s);
            QQuickItem *contact = PlayerShotRig::findShown(root, u"feedback-contact-field"_s);
            if (description && contact) {
                description->setProperty("text",
                    u"The subtitles drift about two seconds behind the audio after the first ten minutes."_s);
                contact->setProperty("text", u"merle@example.org"_s);
            } else {
                qWarning("settings: no feedback form");
            }
        } else if (what == u"picker") {
            QQuickItem *page = PlayerShotRig::findShown(root, u"feedback-page"_s);
            QObject *picker = page ? page->findChild<QObject *>(u"feedback-picture-picker"_s) : nullptr;
            QObject *model = picker ? picker->findChild<QObject *>(u"picture-folder-model"_s) : nullptr;
            if (model) {
                QMetaObject::invokeMethod(picker, "openPicker");
                model->setProperty("folder", QUrl::fromLocalFile(makePictures()));
                RouteShot::waitFor([model] { return !model->property("loading").toBool(); }, 5000);
                QMetaObject::invokeMethod(model, "toggle", Q_ARG(int, 1));
                QMetaObject::invokeMethod(model, "toggle", Q_ARG(int, 4));
            } else {
                qWarning("settings: no picture picker");
            }
        }
        RouteShot::settle(900);
    }
};

const RouteShot::Registrar<SettingsScenario> registrar;

} // namespace
