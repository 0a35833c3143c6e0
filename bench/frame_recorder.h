// Frame times of one window for the QML benchmarks: each is timed from just before a change
// (a scroll step, a position tick, a list made) to the swap of the frame that shows it. Run the
// window on the basic render loop, so that polish, sync and render all fall inside that span.
#pragma once

#include <QCoreApplication>
#include <QElapsedTimer>
#include <QQuickWindow>

#include <algorithm>
#include <array>
#include <cstdio>
#include <functional>
#include <iterator>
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
        , m_split(qEnvironmentVariableIntValue("MERLOWAVE_FRAME_SPLIT") > 0)
    {
        m_clock.start();
        m_connections.push_back(
            QObject::connect(window, &QQuickWindow::frameSwapped, window, [this] { swapped(); }));
        if (m_split) {
            // The basic loop emits these on this thread, in this order, within one frame.
            const std::pair<void (QQuickWindow::*)(), Mark> marks[] = {
                { &QQuickWindow::afterAnimating, Polished },
                { &QQuickWindow::beforeSynchronizing, SyncBegins },
                { &QQuickWindow::afterSynchronizing, Synced },
                { &QQuickWindow::beforeRendering, RenderBegins },
                { &QQuickWindow::afterRendering, Rendered },
            };
            for (const auto &[signal, mark] : marks)
                m_connections.push_back(QObject::connect(window, signal, window, [this, m = mark] {
                    if (m_startedAt >= 0)
                        m_marks[m] = m_clock.nsecsElapsed();
                }));
        }
    }
    ~FrameRecorder()
    {
        for (const auto &c : m_connections)
            QObject::disconnect(c);
        if (m_split)
            printSplit();
    }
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
        std::fill(std::begin(m_marks), std::end(m_marks), -1);
        m_marks[Started] = m_startedAt;
        change();
        m_marks[Changed] = m_clock.nsecsElapsed();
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
    // With MERLOWAVE_FRAME_SPLIT=1 each timed frame is cut at the window's signals: the change
    // itself, the events and polish before the frame (incubation, timers, the view's refill),
    // sync, render (the renderer's own work) and the swap (llvmpipe rasterises at the flush).
    enum Mark { Started, Changed, Polished, SyncBegins, Synced, RenderBegins, Rendered, Swapped, MarkCount };
    static constexpr const char *partNames[]
        = { "change", "events+polish", "begin", "sync", "prepare", "render", "swap" };
    using Split = std::array<double, MarkCount - 1>;

    void swapped()
    {
        if (m_startedAt < 0 || (m_shows && !m_shows()))
            return;
        const qint64 now = m_clock.nsecsElapsed();
        m_last = (now - m_startedAt) / 1e6;
        if (m_split) {
            m_marks[Swapped] = now;
            Split split {};
            qint64 previous = m_marks[Started];
            for (int m = Changed; m < MarkCount; ++m) {
                // A part whose signal did not come this frame is counted with the next one.
                if (m_marks[m] < 0)
                    continue;
                split[m - 1] = (m_marks[m] - previous) / 1e6;
                previous = m_marks[m];
            }
            m_splits.push_back({ m_last, split });
        }
        m_startedAt = -1;
    }

    void printSplit() const
    {
        auto line = [](const char *label, const std::vector<std::pair<double, Split>> &frames) {
            Split sum {}, top {};
            for (const auto &[ms, split] : frames)
                for (size_t i = 0; i < split.size(); ++i) {
                    sum[i] += split[i];
                    top[i] = std::max(top[i], split[i]);
                }
            std::printf("split %-10s %5zu frames, mean (max) ms:", label, frames.size());
            for (size_t i = 0; i < sum.size(); ++i)
                std::printf(
                    "  %s %.2f (%.1f)", partNames[i], frames.empty() ? 0.0 : sum[i] / frames.size(), top[i]);
            std::printf("\n");
        };
        std::vector<std::pair<double, Split>> longFrames;
        std::copy_if(m_splits.begin(), m_splits.end(), std::back_inserter(longFrames),
            [](const auto &f) { return f.first >= 16.0; });
        line("all", m_splits);
        line(">=16 ms", longFrames);
        for (const auto &[ms, split] : longFrames) {
            std::printf("  long frame %6.2f ms:", ms);
            for (size_t i = 0; i < split.size(); ++i)
                std::printf(" %s %.2f", partNames[i], split[i]);
            std::printf("\n");
        }
    }

    QQuickWindow *m_window;
    const bool m_split;
    std::vector<QMetaObject::Connection> m_connections;
    qint64 m_marks[MarkCount] = {};
    std::vector<std::pair<double, Split>> m_splits;
    QElapsedTimer m_clock;
    qint64 m_startedAt = -1;
    double m_last = -1;
    std::function<bool()> m_shows;
};
