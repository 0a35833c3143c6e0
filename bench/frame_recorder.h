// Frame times of one window for the QML benchmarks: each is timed from just before a change
// (a scroll step, a position tick, a list made) to the swap of the frame that shows it. Run the
// window on the basic render loop, so that polish, sync and render all fall inside that span.
#pragma once

#include <QCoreApplication>
#include <QElapsedTimer>
#include <QQuickWindow>

#include <algorithm>
#include <cstdio>
#include <functional>
#include <vector>

class FrameRecorder {
public:
    // Call before the application is made: the basic render loop, and no idle wait before an
    // update (the platform's default 5 ms is pacing, not frame work).
    static void setUpEnvironment()
    {
        qputenv("QSG_RENDER_LOOP", "basic");
        if (!qEnvironmentVariableIsSet("QT_QPA_UPDATE_IDLE_TIME"))
            qputenv("QT_QPA_UPDATE_IDLE_TIME", "0");
    }

    explicit FrameRecorder(QQuickWindow *window)
        : m_window(window)
    {
        m_clock.start();
        m_connection = QObject::connect(window, &QQuickWindow::frameSwapped, window, [this] { swapped(); });
    }
    ~FrameRecorder() { QObject::disconnect(m_connection); }
    FrameRecorder(const FrameRecorder &) = delete;
    FrameRecorder &operator=(const FrameRecorder &) = delete;

    // Runs `change`, asks for a frame and waits for its swap; with `shows`, for the first swap
    // after which it holds. Returns the milliseconds from before `change` to that swap, or -1
    // when none came within `timeoutMs`.
    double time(const std::function<void()> &change, int timeoutMs = 1000, std::function<bool()> shows = {})
    {
        m_shows = std::move(shows);
        m_last = -1;
        m_startedAt = m_clock.nsecsElapsed();
        change();
        m_window->update();
        QElapsedTimer wait;
        wait.start();
        while (m_startedAt >= 0 && wait.elapsed() < timeoutMs) {
            QCoreApplication::processEvents(QEventLoop::AllEvents, 1);
            deleteReleased();
        }
        m_startedAt = -1;
        m_shows = {};
        return m_last;
    }

    // Milliseconds since the change being timed began (inside `change`: the change's own share).
    double sinceStart() const { return m_startedAt < 0 ? -1 : (m_clock.nsecsElapsed() - m_startedAt) / 1e6; }

    // One line: frame count, median, 95th and 99th percentile, maximum, frames of 16 ms or more.
    static void print(const char *label, const std::vector<double> &values, int labelWidth = 12)
    {
        if (values.empty())
            return;
        std::vector<double> s = values;
        std::sort(s.begin(), s.end());
        auto at = [&](double q) { return s[std::min(s.size() - 1, size_t(q * double(s.size() - 1) + 0.5))]; };
        const auto over = std::count_if(s.begin(), s.end(), [](double v) { return v >= 16.0; });
        std::printf(
            "%-*s frames %5zu  median %6.2f ms  p95 %6.2f ms  p99 %6.2f ms  max %6.2f ms  >=16 ms: %lld\n",
            labelWidth, label, s.size(), at(0.5), at(0.95), at(0.99), s.back(), static_cast<long long>(over));
    }

    // A benchmark runs no event loop of its own, and Qt deletes an object's deleteLater() posted
    // outside any loop only once a loop runs: the items a view releases while it scrolls would
    // never go, and the JS heap's collector would mark every one of them again on each run.
    static void deleteReleased() { QCoreApplication::sendPostedEvents(nullptr, QEvent::DeferredDelete); }

private:
    void swapped()
    {
        if (m_startedAt < 0 || (m_shows && !m_shows()))
            return;
        m_last = (m_clock.nsecsElapsed() - m_startedAt) / 1e6;
        m_startedAt = -1;
    }

    QQuickWindow *m_window;
    QMetaObject::Connection m_connection;
    QElapsedTimer m_clock;
    qint64 m_startedAt = -1;
    double m_last = -1;
    std::function<bool()> m_shows;
};
