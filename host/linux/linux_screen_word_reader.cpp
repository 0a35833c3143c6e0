/*
 * Answers what word is under a screen point on Linux in two ways. The accessibility path asks the
 * AT-SPI2 tree and returns on the calling thread. The recognition path grabs a strip of the screen
 * around the point, fills the areas named by m_ownWindowRegion with white, and passes the image to
 * Tesseract on a pool of one thread. Its result comes back to this object's thread, where the
 * completion runs.
 */
#include "linux_screen_word_reader.h"

#include "accessibility_word_reader.h"
#include "linux/atspi_accessibility_tree.h"
#include "linux/tesseract_text_recognizer.h"
#include "linux/x11_event_connection.h"
#include "linux/x11_stacking.h"
#include "screen_text_recognition.h"

#include <QCoreApplication>
#include <QFuture>
#include <QGuiApplication>
#include <QPainter>
#include <QPixmap>
#include <QPointer>
#include <QRegion>
#include <QScreen>
#include <QThread>
#include <QTimer>
#include <QWindow>
#include <QtConcurrent/QtConcurrentRun>
#include <QtGui/qguiapplication_platform.h>

using namespace Qt::StringLiterals;

namespace {

// What of our visible top-level windows is on the screen now, by the X stacking order: a
// window of another application above ours is read, not wiped. When the server cannot tell,
// all of our frames, so our own text is never read.
QRegion visibleOwnWindows()
{
    QRegion frames;
    QList<xcb_window_t> ids;
    for (QWindow *window : QGuiApplication::topLevelWindows()) {
        if (!window->isVisible())
            continue;
        frames += window->frameGeometry();
        // winId() would create a native window for one that has none yet, so a window without a
        // platform handle adds its frame alone.
        if (window->handle())
            ids.append(xcb_window_t(window->winId()));
    }
    // constFirst() below needs a non-empty list.
    if (ids.isEmpty())
        return frames;
    auto *x11 = qGuiApp->nativeInterface<QNativeInterface::QX11Application>();
    xcb_connection_t *connection = x11 ? x11->connection() : nullptr;
    if (!connection)
        return frames;
    // One of our windows is enough to find the root, under which the top-level windows are listed.
    // If either step fails, stack is empty and the frames are used.
    const std::optional<X11Stacking::Ancestry> first = X11Stacking::ancestry(connection, ids.constFirst());
    const auto stack = first ? X11Stacking::topLevels(connection, first->root, ids) : std::nullopt;
    if (!stack)
        return frames;
    // X speaks in device pixels; the capture region is in Qt's.
    const QScreen *screen = QGuiApplication::primaryScreen();
    const qreal ratio = screen ? screen->devicePixelRatio() : 1.0;
    QRegion visible;
    for (const QRect &r : ScreenTextRecognition::visibleOwnRegion(*stack)) {
        // toAlignedRect() rounds outwards: at ratio 2, a device rectangle at x 101 and 101 wide
        // spans 50.5 to 101, and becomes x 50 with width 51.
        const QRectF logical(r.x() / ratio, r.y() / ratio, r.width() / ratio, r.height() / ratio);
        visible += logical.toAlignedRect();
    }
    return visible;
}

} // namespace

// m_accessibility is given a raw pointer to m_tree. Members are destroyed in reverse order of
// declaration, so m_tree must stay declared before it.
LinuxScreenWordReader::LinuxScreenWordReader(QObject *parent)
    : QObject(parent)
    , m_tree(std::make_unique<AtspiAccessibilityTree>(QCoreApplication::applicationPid()))
    , m_recognizer(std::make_shared<TesseractTextRecognizer>())
    , m_ownWindowRegion(visibleOwnWindows)
{
    AccessibilityWordReader::Options options;
    options.ownPid = QCoreApplication::applicationPid();
    options.sleep = [](int ms) { QThread::msleep(ulong(ms)); };
    m_accessibility = std::make_unique<AccessibilityWordReader>(m_tree.get(), options);
    // With one thread, recognitions run one after another and the shared recognizer is not entered
    // by two at once.
    m_recognition.setMaxThreadCount(1);
}

LinuxScreenWordReader::~LinuxScreenWordReader()
{
    // Blocks until running and queued recognitions have ended.
    m_recognition.waitForDone();
}

ScreenWordResult LinuxScreenWordReader::readAccessibility(QPoint point)
{
    return m_accessibility->read(point);
}

bool LinuxScreenWordReader::accessibilityAvailable()
{
    return AtspiAccessibilityTree::busAvailable();
}

// Qt can also run on xcb inside a Wayland session through XWayland, so the platform name alone
// does not decide it.
bool LinuxScreenWordReader::screenCaptureAvailable()
{
    return QGuiApplication::platformName() == u"xcb"_s && !X11EventConnection::waylandSession();
}

LinuxScreenWordReader::Capture LinuxScreenWordReader::capture(QPoint point) const
{
    Capture result;
    QScreen *screen = QGuiApplication::screenAt(point);
    if (!screen) {
        result.failure = ScreenWordResult::unsupported();
        return result;
    }
    const QRect display = screen->geometry();
    result.region = ScreenTextRecognition::captureRegion(point, display);
    if (result.region.isEmpty()) {
        result.failure = ScreenWordResult::noWord();
        return result;
    }
    // The offsets count from the screen's own corner, while region is global: on a screen that
    // starts at x 1920, a region at x 2000 is grabbed from x 80.
    const QPixmap shot = screen->grabWindow(0, result.region.x() - display.x(),
        result.region.y() - display.y(), result.region.width(), result.region.height());
    result.image = shot.toImage().convertToFormat(QImage::Format_RGB32);
    // A failed grab gives a null pixmap, which stays null through the conversion.
    if (result.image.isNull()) {
        result.failure = ScreenWordResult::unsupported();
        return result;
    }
    const qreal scale = qreal(result.image.width()) / result.region.width();
    QPainter painter(&result.image);
    // Calling an empty std::function would throw, so an unset one counts as an empty region.
    for (const QRect &frame : m_ownWindowRegion ? m_ownWindowRegion() : QRegion()) {
        const QRect part = frame.intersected(result.region);
        if (part.isEmpty())
            continue;
        const QRectF inImage((part.x() - result.region.x()) * scale, (part.y() - result.region.y()) * scale,
            part.width() * scale, part.height() * scale);
        painter.fillRect(inImage, Qt::white);
    }
    return result;
}

void LinuxScreenWordReader::readRecognizedText(QPoint point, std::function<void(ScreenWordResult)> completion)
{
    const Capture shot = capture(point);
    if (shot.failure) {
        const ScreenWordResult failure = *shot.failure;
        // Posted rather than called, so the completion does not run inside this method. With this
        // as the context, it is dropped if the reader is destroyed first.
        QTimer::singleShot(0, this, [completion = std::move(completion), failure] { completion(failure); });
        return;
    }
    const QPointF at = ScreenTextRecognition::normalisedPoint(point, shot.region);
    std::shared_ptr<TesseractTextRecognizer> recognizer = m_recognizer;
    // The task holds its own reference to the recognizer and its own copy of the image, and
    // touches nothing of this object.
    QtConcurrent::run(&m_recognition, [recognizer, image = shot.image, at] {
        return recognizer->readWord(image, at);
    }).then(this, [completion = std::move(completion)](const ScreenWordResult &result) {
        completion(result);
    });
}
