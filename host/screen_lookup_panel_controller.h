#pragma once

#include "screen_lookup_input_monitor.h"
#include "screen_lookup_panel_model.h"

#include <QObject>
#include <QPointF>
#include <QPointer>
#include <QTimer>
#include <functional>
#include <memory>

class QQmlEngine;
class QQuickItem;
class QQuickWindow;

// The floating lookup card beside the pointer and the one-line toast. Both are tool windows
// that never take the keyboard focus, so the application the user reads in keeps it. Points
// are in the lookup's global space (origin at the bottom left of the primary screen, y up;
// see lookup_panel_geometry.h).
//
// While the card is shown, a mouse-down outside it or Escape dismisses it: `onDismiss` runs
// once. Escape pressed in one of our own windows is taken by the card and goes no further;
// pressed in another application it still reaches that application.
class ScreenLookupPanelController : public QObject {
    Q_OBJECT
public:
    // `engine` may be shared with other host windows; null makes one of the controller's own.
    // `monitor` watches the rest of the session (null: the X11 one).
    explicit ScreenLookupPanelController(QQmlEngine *engine = nullptr,
        std::unique_ptr<ScreenLookupInputMonitor> monitor = {}, QObject *parent = nullptr);
    ~ScreenLookupPanelController() override;

    ScreenLookupPanelModel *model() const { return m_model; }
    // The user closed the card (a click elsewhere, Escape, or a toast took its place).
    std::function<void()> onDismiss;

    // Shows the state in the card next to the point without activating anything; a card
    // already shown is refilled and moved.
    void present(const ScreenLookupState &state, QPointF point);
    // Replaces the state of a shown card; dropped when the card is hidden.
    void update(const ScreenLookupState &state);
    // A short message next to the point for 1.5 s; a shown card is dismissed first.
    void showToast(const QString &message, QPointF point);
    // Hides the card without `onDismiss` (the library closed it).
    void hidePanel();
    // Hides a shown card and runs `onDismiss`; nothing when hidden.
    void dismissPanel();

    bool isPanelVisible() const;
    bool isToastVisible() const;
    QQuickWindow *panelWindow() const { return m_panel.get(); }
    QQuickWindow *toastWindow() const { return m_toast.get(); }
    // The card's root item (the QML card) and the toast's, for tests and tools.
    QQuickItem *cardItem() const { return m_card; }
    QQuickItem *toastItem() const { return m_toastItem; }

    static constexpr int toastMilliseconds = 1500;

protected:
    bool eventFilter(QObject *watched, QEvent *event) override;

private:
    void position(qreal height, const QRectF &visibleFrame);
    void resize(qreal height);
    void installMonitors();
    void removeMonitors();
    void hideToast();
    void onOutsideMouseDown();
    void onOutsideEscape();

    ScreenLookupPanelModel *m_model = nullptr;
    QPointer<QQmlEngine> m_engine;
    std::unique_ptr<QQmlEngine> m_ownEngine;
    std::unique_ptr<QQuickWindow> m_panel;
    std::unique_ptr<QQuickWindow> m_toast;
    QQuickItem *m_card = nullptr;
    QQuickItem *m_toastItem = nullptr;
    QPointF m_anchor;
    bool m_placeAbove = false;
    std::unique_ptr<ScreenLookupInputMonitor> m_monitor;
    bool m_filterInstalled = false;
    QTimer m_toastTimer;
};
