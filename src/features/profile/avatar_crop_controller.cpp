/*
 * Keeps the crop page's pointer count, rotation and busy state, and runs the crop. `confirm`
 * starts an asynchronous crop, then either emits `finished` with the image bytes or notifies of a
 * failure. While busy, further confirms and rotations are ignored.
 */
#include "features/profile/avatar_crop_controller.h"

#include "features/profile/square_image_cropper.h"

#include <QFutureWatcher>

AvatarCropController::AvatarCropController(
    QByteArray bytes, std::function<void(const QString &)> notify, QObject *parent)
    : QObject(parent)
    , m_bytes(std::move(bytes))
    , m_notify(std::move(notify))
{ }

void AvatarCropController::pointerDown()
{
    ++m_pointers;
    Q_EMIT pointersChanged();
}

void AvatarCropController::pointerUp()
{
    // An unmatched release must not take the count below zero.
    if (m_pointers == 0)
        return;
    --m_pointers;
    Q_EMIT pointersChanged();
}

void AvatarCropController::rotateLeft()
{
    if (m_busy)
        return;
    // Adding 3 is one turn back without a negative remainder: 0 becomes 3, then 2.
    m_quarterTurns = (m_quarterTurns + 3) % 4;
    Q_EMIT quarterTurnsChanged();
}

void AvatarCropController::confirm(SquareImageCropper *cropper)
{
    if (m_busy)
        return;
    setBusy(true);
    auto fail = [this] {
        setBusy(false);
        if (m_notify)
            m_notify(QStringLiteral("profile.avatarCropFailed"));
    };
    if (!cropper) {
        fail();
        return;
    }
    auto *watcher = new QFutureWatcher<QByteArray>(this);
    // Connected before `setFuture` so that a crop that ends early is not missed.
    connect(watcher, &QFutureWatcher<QByteArray>::finished, this, [this, watcher, fail] {
        watcher->deleteLater();
        // A cancelled future may finish without a result, so the count is checked before reading
        // one.
        const QByteArray png = watcher->future().isValid() && watcher->future().resultCount() > 0
            ? watcher->result()
            : QByteArray();
        if (png.isEmpty()) {
            // Clears busy, so the user can confirm again.
            fail();
            return;
        }
        // Busy stays set: the page is closing with the result.
        Q_EMIT finished(png);
    });
    watcher->setFuture(cropper->crop());
}

void AvatarCropController::setBusy(bool value)
{
    if (m_busy == value)
        return;
    m_busy = value;
    Q_EMIT busyChanged();
}
