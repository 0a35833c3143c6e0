#pragma once

#include <QByteArray>
#include <QObject>
#include <QPointer>
#include <QtQml/qqmlregistration.h>
#include <functional>

#include "features/profile/square_image_cropper.h"

// The crop page's state: the quarter turns, the pointers down (the overlay's touching look),
// and the busy flag of Done. `finished` hands the square back; failures go to `notify`.
class AvatarCropController : public QObject {
    Q_OBJECT
    QML_ELEMENT
    QML_UNCREATABLE("comes from ProfileScreens")
    Q_PROPERTY(QByteArray imageBytes READ imageBytes CONSTANT)
    Q_PROPERTY(int quarterTurns READ quarterTurns NOTIFY quarterTurnsChanged)
    Q_PROPERTY(int pointersDown READ pointersDown NOTIFY pointersChanged)
    Q_PROPERTY(bool touching READ touching NOTIFY pointersChanged)
    Q_PROPERTY(bool busy READ busy NOTIFY busyChanged)
public:
    AvatarCropController(
        QByteArray bytes, std::function<void(const QString &key)> notify, QObject *parent = nullptr);

    QByteArray imageBytes() const { return m_bytes; }
    int quarterTurns() const { return m_quarterTurns; }
    int pointersDown() const { return m_pointers; }
    bool touching() const { return m_pointers > 0; }
    bool busy() const { return m_busy; }

    Q_INVOKABLE void pointerDown();
    Q_INVOKABLE void pointerUp();
    Q_INVOKABLE void rotateLeft();
    // Crops the cropper's square; `finished` with the PNG, or a notice and the page stays.
    Q_INVOKABLE void confirm(SquareImageCropper *cropper);

Q_SIGNALS:
    void quarterTurnsChanged();
    void pointersChanged();
    void busyChanged();
    void finished(const QByteArray &png);

private:
    void setBusy(bool value);

    QByteArray m_bytes;
    std::function<void(const QString &)> m_notify;
    int m_quarterTurns = 0;
    int m_pointers = 0;
    bool m_busy = false;
};
