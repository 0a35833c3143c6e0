/*
 * Restores the main window's frame from settings and writes it back after changes. restore() picks
 * either the saved frame, corrected by fitted(), or a first one from firstFrame(). Moves and
 * resizes restart one timer that ends in save(), and the destructor saves whatever is still
 * pending.
 */
#include "window_geometry.h"

#include <QGuiApplication>
#include <QScreen>
#include <QSettings>
#include <memory>

namespace {
std::unique_ptr<QSettings> open(const QString &iniPath)
{
    return iniPath.isEmpty() ? std::make_unique<QSettings>()
                             : std::make_unique<QSettings>(iniPath, QSettings::IniFormat);
}
} // namespace

WindowGeometry::WindowGeometry(QWindow *window, const QString &iniPath, QObject *parent)
    : QObject(parent)
    , m_window(window)
    , m_iniPath(iniPath)
{
    m_debounce.setSingleShot(true);
    // Each change starts the 500 ms again, so a long drag leads to one write after it ends.
    m_debounce.setInterval(500);
    connect(&m_debounce, &QTimer::timeout, this, &WindowGeometry::save);
    if (!m_window)
        return;
    m_window->setMinimumSize(minimumSize);
    for (auto signal :
        { &QWindow::xChanged, &QWindow::yChanged, &QWindow::widthChanged, &QWindow::heightChanged })
        connect(m_window, signal, this, [this] { m_debounce.start(); });
}

WindowGeometry::~WindowGeometry()
{
    // Writes nothing if the window was destroyed first, since m_window is then null.
    save();
}

QRect WindowGeometry::fitted(const QRect &saved, const QList<QRect> &screens, const QSize &minimum)
{
    QRect r = saved;
    // Width and height grow separately: a saved 300x700 with a minimum of 360x600 becomes 360x700.
    r.setSize(r.size().expandedTo(minimum));
    if (screens.isEmpty())
        return r;
    // Any overlap with a screen is enough to keep the position, even if most of the window lies
    // outside.
    for (const QRect &screen : screens) {
        if (screen.intersects(r))
            return r;
    }
    // Off every screen (a monitor was unplugged): centre it on the first one.
    r.moveCenter(screens.constFirst().center());
    return r;
}

QRect WindowGeometry::firstFrame(const QRect &available, const QSize &preferred, const QSize &minimum)
{
    if (!available.isValid())
        return QRect(QPoint(0, 0), preferred.expandedTo(minimum));
    // The minimum is applied last and wins: an area of 1024x740 gives 1024x740, but one of 320x500
    // gives 360x600, larger than the area.
    QRect r(QPoint(0, 0), preferred.boundedTo(available.size()).expandedTo(minimum));
    r.moveCenter(available.center());
    return r;
}

void WindowGeometry::restore()
{
    if (!m_window)
        return;
    auto settings = open(m_iniPath);
    const QRect saved = settings->value(settingsKey).toRect();
    if (!saved.isValid()) {
        QScreen *screen = m_window->screen() ? m_window->screen() : QGuiApplication::primaryScreen();
        if (screen)
            m_window->setGeometry(firstFrame(screen->availableGeometry(), preferredSize, minimumSize));
        m_debounce.stop();
        return;
    }
    QList<QRect> screens;
    for (QScreen *screen : QGuiApplication::screens())
        screens.append(screen->availableGeometry());
    m_window->setGeometry(fitted(saved, screens, minimumSize));
    // Setting the geometry may have started the timer through the change signals; stopping it
    // avoids writing back the frame just read.
    m_debounce.stop();
}

void WindowGeometry::save()
{
    m_debounce.stop();
    if (!m_window)
        return;
    auto settings = open(m_iniPath);
    settings->setValue(settingsKey, m_window->geometry());
    // Written out at once, as the object may be on its way out when this runs from the destructor.
    settings->sync();
}
