// A real tap on a Discover tab label where the strip shows it, for the Discover screen tests.
#pragma once

#include <QDebug>
#include <QQuickItem>
#include <QTest>
#include <QWindow>

// The strip centres the selected label, so one far from it may lie outside a narrow strip: it
// is dragged into view first, as a listener would, held still before the release so the strip
// does not fling on.
inline bool tapDiscoverTab(QWindow *window, QQuickItem *labels, QQuickItem *label)
{
    if (!window || !labels || !label)
        return false;
    const auto rect
        = [](const QQuickItem *i) { return i->mapRectToScene(QRectF(0, 0, i->width(), i->height())); };
    const QRectF strip = rect(labels);
    if (!strip.contains(rect(label))) {
        const int dx = int(strip.center().x() - rect(label).center().x());
        const int move = dx + (dx < 0 ? -20 : 20);
        const QPoint start = strip.center().toPoint();
        QTest::mousePress(window, Qt::LeftButton, {}, start);
        for (int k = 1; k <= 8; ++k)
            QTest::mouseMove(window, start + QPoint(move * k / 8, 0), 16);
        QTest::mouseRelease(window, Qt::LeftButton, {}, start + QPoint(move, 0), 200);
        if (!QTest::qWaitFor([&] { return !labels->property("moving").toBool(); }))
            return false;
    }
    const QRectF shown = rect(label).intersected(strip);
    if (shown.width() < rect(label).width() / 2) {
        qWarning() << "label" << label->objectName() << "outside the strip:" << rect(label) << strip;
        return false;
    }
    QTest::mouseClick(window, Qt::LeftButton, {}, shown.center().toPoint());
    return true;
}
