// The avatar page's state: cells open skin pickers, a skin selects, a crop and a built-in
// choice replace each other, the pick flow through the crop page, and the save.
#include "features/profile/avatar_edit_controller.h"
#include "features/profile/profile_controller.h"
#include "signed_in_auth.h"

#include <QBuffer>
#include <QElapsedTimer>
#include <QImage>
#include <QPromise>
#include <QSignalSpy>
#include <QTemporaryDir>

using namespace Qt::StringLiterals;

namespace {

// Takes the place of the server: it records each address it is asked to save, then either fails or
// publishes a session carrying it.
class AvatarGateway : public StaticAuthGateway {
public:
    bool refuse = false;
    QStringList written;
    QCoro::Task<AuthSessionPtr> updateAvatarUrl(QString url) override
    {
        // Recorded before the refusal, so `written` counts attempts, not successes;
        // failedSaveKeepsSelection relies on this.
        written << url;
        if (refuse)
            throw std::runtime_error("refused");
        // Changes a copy, so anyone still holding the earlier session pointer keeps seeing the old
        // avatar.
        auto s = std::make_shared<AuthSession>(*currentSession());
        s->avatarUrl = url;
        publish(s);
        co_return s;
    }
};

// Gives real, decodable PNG bytes. Equal arguments give equal bytes, which lets pickFailures
// compare a file's content with a second call.
QByteArray png(int w, int h, QColor colour = Qt::red)
{
    QImage image(w, h, QImage::Format_ARGB32);
    image.fill(colour);
    QByteArray out;
    QBuffer b(&out);
    b.open(QIODevice::WriteOnly);
    image.save(&b, "PNG");
    return out;
}

// Each member takes the address of one declared above it, so the order matters. The page comes
// last and is destroyed first, while the profile and the hook state it uses are still alive.
struct Rig {
    AvatarGateway gateway;
    AuthService service { &gateway };
    AuthController auth { &service };
    ProfileController profile { &auth, nullptr };
    QStringList notices;
    QList<QByteArray> cropRequests;
    // Empty until a crop is requested; each request puts a new promise here, since a finished one
    // can't be used again.
    std::optional<QPromise<QVariant>> cropPage;
    bool cropOpens = true;
    std::unique_ptr<AvatarEditController> page;

    Rig()
    {
        auto s = std::make_shared<AuthSession>();
        s->accessToken = u"t"_s;
        s->userId = u"u1"_s;
        gateway.publish(s);
        AvatarEditController::Hooks hooks;
        hooks.notify = [this](const QString &key) { notices << key; };
        // Returns a future that is still running, so the page stays in its picking state until the
        // test calls finishCrop.
        hooks.openCrop = [this](const QByteArray &bytes) {
            if (!cropOpens)
                throw std::runtime_error("no navigator");
            cropRequests << bytes;
            cropPage.emplace();
            cropPage->start();
            return cropPage->future();
        };
        page = std::make_unique<AvatarEditController>(&profile, std::move(hooks));
    }
    // Needs an earlier crop request, as it dereferences cropPage. Image bytes mean a finished
    // crop; an invalid QVariant means the user cancelled.
    void finishCrop(const QVariant &result)
    {
        cropPage->addResult(result);
        cropPage->finish();
    }
};

} // namespace

// Cells are numbered row * 5 + column, from 0 to 29: the column picks the folder v1 to v5 and the
// row picks the age. The first argument chooses between the female (0) and male (1) pages.
class TestAvatarEditController : public QObject {
    Q_OBJECT
private Q_SLOTS:
    void freshPageCannotSave()
    {
        Rig rig;
        QVERIFY(!rig.page->canSave());
        QVERIFY(rig.page->previewSource().isEmpty()); // the current avatar shows
        // One entry for each page, with -1 for no open picker.
        QCOMPARE(rig.page->expandedCells(), (QList<int> { -1, -1 }));
    }

    void cellTapOpensPickerAndRevealsItsRowLater()
    {
        Rig rig;
        QSignalSpy reveal(rig.page.get(), &AvatarEditController::revealRow);
        QElapsedTimer clock;
        clock.start();
        rig.page->tapCell(0, 7); // primary, v3
        QCOMPARE(rig.page->expandedCells(), (QList<int> { 7, -1 }));
        QVERIFY(!rig.page->hasItem());
        QVERIFY(!rig.page->canSave());
        QVERIFY(reveal.wait(1000));
        // Allows for a timer that fires slightly early.
        QVERIFY(clock.elapsed() >= AvatarEditController::revealDelayMs - 5);
        // The signal carries the page and the row: cell 7 is 7 / 5 = row 1 on page 0.
        QCOMPARE(reveal.at(0).at(0).toInt(), 0);
        QCOMPARE(reveal.at(0).at(1).toInt(), 1);

        // Another row moves the picker; the same cell again closes it, and no reveal follows.
        rig.page->tapCell(0, 27);
        QCOMPARE(rig.page->expandedCells(), (QList<int> { 27, -1 }));
        rig.page->tapCell(0, 27);
        QCOMPARE(rig.page->expandedCells(), (QList<int> { -1, -1 }));
        // Waits beyond the delay so that a reveal left pending by the first tap on 27 would be
        // counted; the total staying at 1 shows that closing the picker dropped it.
        QTest::qWait(AvatarEditController::revealDelayMs + 60);
        QCOMPARE(reveal.size(), 1);
        // Out of range is ignored.
        rig.page->tapCell(2, 0);
        rig.page->tapCell(1, 30);
        QCOMPARE(rig.page->expandedCells(), (QList<int> { -1, -1 }));
    }

    void skinSelectsAndPreviewFollows()
    {
        Rig rig;
        rig.page->tapCell(0, 4 * 5 + 4);
        rig.page->tapCell(1, 0); // the other page's picker is its own
        rig.page->selectSkin(0, 4 * 5 + 4, 1);
        QVERIFY(rig.page->canSave());
        QCOMPARE(rig.page->selectedGender(), 0);
        QCOMPARE(rig.page->selectedCell(), 24);
        QCOMPARE(rig.page->selectedSkin(), 1);
        // Cell 24 is row 4, column 4, which gives middle_aged and v5; page 0 gives female and skin
        // 1 gives warm. The saved address below ends in the same folder and file name, but under
        // /storage.
        QCOMPARE(rig.page->previewSource(), u"qrc:/assets/icons/avatar/v5/female_warm_middle_aged.png"_s);
        QCOMPARE(rig.page->expandedCells(), (QList<int> { 24, 0 }));
        QVERIFY(AvatarEditController::savedUrl(*rig.page->selectedItem(), rig.page->skin())
                    .endsWith(u"/storage/avatar/v5/female_warm_middle_aged.png"_s));
        QCOMPARE(
            AvatarEditController::picture(1, 29, 2), u"qrc:/assets/icons/avatar/v5/male_dark_elderly.png"_s);
        // One past the last cell, and below it one past the last skin, give an empty path.
        QVERIFY(AvatarEditController::picture(1, 30, 0).isEmpty());
        QVERIFY(AvatarEditController::picture(0, 0, 3).isEmpty());
    }

    void cropAndBuiltinReplaceEachOther()
    {
        Rig rig;
        rig.page->selectSkin(1, 3, 2);
        QVERIFY(rig.page->beginPick());
        QVERIFY(!rig.page->beginPick()); // one pick at a time
        const QByteArray picked = png(40, 30);
        rig.page->pickedBytes(picked);
        QCOMPARE(rig.cropRequests, QList<QByteArray> { picked });
        QVERIFY(rig.page->picking());
        rig.finishCrop(QVariant(png(60, 60, Qt::blue)));
        // The crop result reaches the page through the event loop, so this is waited for, while
        // the request above was already recorded when pickedBytes returned.
        QTRY_VERIFY(!rig.page->picking());
        QVERIFY(rig.page->hasCrop());
        QVERIFY(!rig.page->hasItem());
        QCOMPARE(rig.page->selectedSkin(), 2); // kept
        QVERIFY(rig.page->previewSource().startsWith(u"data:image/png;base64,"_s));
        QVERIFY(rig.page->canSave());

        rig.page->selectSkin(0, 0, 0);
        QVERIFY(!rig.page->hasCrop());
        QCOMPARE(rig.page->previewSource(), u"qrc:/assets/icons/avatar/v1/female_light_baby.png"_s);
    }

    void cancelledCropKeepsSelection()
    {
        Rig rig;
        rig.page->selectSkin(0, 1, 0);
        QVERIFY(rig.page->beginPick());
        rig.page->pickedBytes(png(10, 10));
        // Cancelling ends the pick without a notice and leaves the earlier choice in place.
        rig.finishCrop(QVariant());
        QTRY_VERIFY(!rig.page->picking());
        QVERIFY(rig.page->hasItem());
        QCOMPARE(rig.page->selectedCell(), 1);
        QVERIFY(rig.notices.isEmpty());
    }

    void pickFailures()
    {
        Rig rig;
        // The crop page cannot open.
        rig.cropOpens = false;
        QVERIFY(rig.page->beginPick());
        rig.page->pickedBytes(png(10, 10));
        // Checked without waiting: the hook's exception is handled before pickedBytes returns, and
        // picking is cleared with it.
        QVERIFY(!rig.page->picking());
        QCOMPARE(rig.notices, QStringList { u"profile.avatarPickFailed"_s });

        // A missing file, an empty one.
        QTemporaryDir dir;
        QFile empty(dir.filePath(u"empty.png"_s));
        QVERIFY(empty.open(QIODevice::WriteOnly));
        empty.close();
        rig.cropOpens = true;
        QVERIFY(rig.page->beginPick());
        rig.page->picked(QUrl::fromLocalFile(dir.filePath(u"missing.png"_s)));
        // Succeeds only because the failed read before it released the pick; otherwise beginPick
        // would answer false.
        QVERIFY(rig.page->beginPick());
        rig.page->picked(QUrl::fromLocalFile(empty.fileName()));
        // One notice from the crop page that didn't open, one for the missing file and one for the
        // empty file.
        QCOMPARE(rig.notices.size(), 3);
        QVERIFY(rig.cropRequests.isEmpty());

        // A readable file goes to the crop page as it is.
        QFile good(dir.filePath(u"good.png"_s));
        QVERIFY(good.open(QIODevice::WriteOnly));
        good.write(png(8, 8));
        good.close();
        QVERIFY(rig.page->beginPick());
        rig.page->picked(QUrl::fromLocalFile(good.fileName()));
        QCOMPARE(rig.cropRequests, QList<QByteArray> { png(8, 8) });
    }

    void saveBuiltin()
    {
        Rig rig;
        QSignalSpy saved(rig.page.get(), &AvatarEditController::saved);
        rig.page->save(); // nothing chosen: nothing happens
        QVERIFY(rig.gateway.written.isEmpty());
        rig.page->selectSkin(0, 4 * 5 + 0, 1);
        rig.page->save();
        QTRY_COMPARE(saved.size(), 1);
        QCOMPARE(rig.gateway.written.size(), 1);
        QVERIFY(rig.gateway.written.at(0).endsWith(u"/storage/avatar/v1/female_warm_middle_aged.png"_s));
        // The profile shows the new address because the gateway published a session that carries
        // it.
        QCOMPARE(rig.profile.avatarUrl(), rig.gateway.written.at(0));
        QCOMPARE(rig.notices, QStringList { u"profile.avatarUpdated"_s });
        QVERIFY(!rig.page->busy());
    }

    void failedSaveKeepsSelection()
    {
        Rig rig;
        rig.gateway.refuse = true;
        QSignalSpy saved(rig.page.get(), &AvatarEditController::saved);
        rig.page->selectSkin(1, 10, 2);
        rig.page->save();
        QTRY_COMPARE(rig.notices, QStringList { u"profile.avatarUpdateFailed"_s });
        QCOMPARE(saved.size(), 0);
        QVERIFY(rig.page->hasItem());
        QVERIFY(rig.page->canSave());

        // Undecodable cropped bytes are never sent: the commit answers false.
        rig.gateway.refuse = false;
        // Hands the bytes over directly, without the pick flow, so they replace the built-in
        // choice and become what save() tries to send.
        rig.page->acceptCrop("not a picture"_ba);
        rig.page->save();
        QTRY_COMPARE(rig.notices.size(), 2);
        QCOMPARE(rig.notices.last(), u"profile.avatarUpdateFailed"_s);
        // The one entry is the refused attempt from before; the undecodable crop never reached the
        // gateway.
        QCOMPARE(rig.gateway.written.size(), 1);
    }
};

// QImage and its PNG support work without a window system, so a core application is enough here.
QTEST_GUILESS_MAIN(TestAvatarEditController)
#include "tst_avatar_edit_controller.moc"
