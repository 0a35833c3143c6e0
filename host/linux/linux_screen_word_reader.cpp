#include "linux_screen_word_reader.h"

#include "accessibility_word_reader.h"
#include "linux/atspi_accessibility_tree.h"
#include "linux/tesseract_text_recognizer.h"
#include "linux/x11_event_connection.h"
#include "screen_text_recognition.h"

#include <QCoreApplication>
#include <QFuture>
#include <QGuiApplication>
#include <QPainter>
#include <QPixmap>
#include <QPointer>
#include <QScreen>
#include <QThread>
#include <QTimer>
#include <QWindow>
#include <QtConcurrent/QtConcurrentRun>

using namespace Qt::StringLiterals;

namespace {

QList<QRect> visibleTopLevelFrames()
{
    QList<QRect> frames;
    for (QWindow *window : QGuiApplication::topLevelWindows()) {
        if (window->isVisible())
            frames.append(window->frameGeometry());
    }
    return frames;
}

} // namespace

LinuxScreenWordReader::LinuxScreenWordReader(QObject *parent)
    : QObject(parent)
    , m_tree(std::make_unique<AtspiAccessibilityTree>(QCoreApplication::applicationPid()))
    , m_recognizer(std::make_shared<TesseractTextRecognizer>())
    , m_ownWindowFrames(visibleTopLevelFrames)
{
    AccessibilityWordReader::Options options;
    options.ownPid = QCoreApplication::applicationPid();
    options.sleep = [](int ms) { QThread::msleep(ulong(ms)); };
    m_accessibility = std::make_unique<AccessibilityWordReader>(m_tree.get(), options);
    m_recognition.setMaxThreadCount(1);
}

LinuxScreenWordReader::~LinuxScreenWordReader()
{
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
    const QPixmap shot = screen->grabWindow(0, result.region.x() - display.x(),
        result.region.y() - display.y(), result.region.width(), result.region.height());
    result.image = shot.toImage().convertToFormat(QImage::Format_RGB32);
    if (result.image.isNull()) {
        result.failure = ScreenWordResult::unsupported();
        return result;
    }
    const qreal scale = qreal(result.image.width()) / result.region.width();
    QPainter painter(&result.image);
    for (const QRect &frame : m_ownWindowFrames ? m_ownWindowFrames() : QList<QRect>()) {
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
        QTimer::singleShot(0, this, [completion = std::move(completion), failure] { completion(failure); });
        return;
    }
    const QPointF at = ScreenTextRecognition::normalisedPoint(point, shot.region);
    std::shared_ptr<TesseractTextRecognizer> recognizer = m_recognizer;
    QtConcurrent::run(&m_recognition, [recognizer, image = shot.image, at] {
        return recognizer->readWord(image, at);
    }).then(this, [completion = std::move(completion)](const ScreenWordResult &result) {
        completion(result);
    });
}
