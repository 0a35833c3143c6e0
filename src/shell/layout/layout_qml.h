#pragma once

#include <QObject>
#include <QPointer>
#include <QRectF>
#include <QSizeF>
#include <QVariant>

class KeyValueStore;
class QJSEngine;
class QQmlEngine;
#include "shell/layout/notice_queue.h"
#include "shell/navigation/navigator.h"

#include <QQuickItem>
#include <QtQml/qqmlregistration.h>

// The layout rules for QML (the `LayoutRules` singleton). A rectangle
// argument given as null or undefined means "none".
class LayoutRules : public QObject {
    Q_OBJECT
    QML_ELEMENT
    QML_SINGLETON
public:
    using QObject::QObject;

    Q_INVOKABLE bool isWide(const QSizeF &window) const;
    Q_INVOKABLE double clampChromeTextScale(double scale) const;
    Q_INVOKABLE QRectF contentRect(const QRectF &available) const;
    Q_INVOKABLE QSizeF modalFrameMaxSize(const QSizeF &window) const;
    Q_INVOKABLE QRectF modalFrameCard(
        const QSizeF &window, double keyboardInset, const QSizeF &content) const;
    Q_INVOKABLE QRectF paneDialogRect(const QSizeF &window, const QVariant &callerBox,
        const QVariant &noticePane, const QVariant &navigatorBox) const;
    // {x, y, width, height, below, tall}
    Q_INVOKABLE QVariantMap popoverCard(
        const QSizeF &window, const QVariant &anchor, const QVariant &navigatorBox, const QSizeF &card) const;
    Q_INVOKABLE QSizeF wideSheetMaxSize(const QSizeF &window) const;
    Q_INVOKABLE double segmentWidth(int segments, double widestLabel, double available, bool expand) const;
    Q_INVOKABLE double pagedTabEmphasis(const QVariant &page, int index, int selectedIndex) const;
    Q_INVOKABLE QString compactBottomChrome(const QString &topRoute, bool sideRail) const;
    Q_INVOKABLE QRectF compactBottomChromeRect(double windowWidth, double sideRailWidth) const;
    Q_INVOKABLE double leftSectionWidth(double paneWidth, double t) const;
    // The window box of an item (for anchors and panes), or null when it is not laid out.
    Q_INVOKABLE QVariant windowRectOf(QQuickItem *item) const;
    Q_INVOKABLE QVariant noticePaneRectOf(QQuickItem *item) const;
    // The nearest navigator view above an item (what "the nearest navigator" means in QML),
    // its navigator, and the size of the item's window (0 x 0 outside one).
    Q_INVOKABLE QQuickItem *navigatorViewOf(QQuickItem *item) const;
    Q_INVOKABLE Navigator *navigatorOf(QQuickItem *item) const;
    Q_INVOKABLE QSizeF windowSizeOf(QQuickItem *item) const;

    static std::optional<QRectF> rectArg(const QVariant &v);
};

// `Notices` in QML: the process's one NoticeQueue (a wrapper, because Qt 6.4 would rather
// default-construct a singleton than call its factory).
struct NoticesSingleton {
    Q_GADGET
    QML_FOREIGN(NoticeQueue)
    QML_NAMED_ELEMENT(Notices)
    QML_SINGLETON
public:
    static NoticeQueue *create(QQmlEngine *, QJSEngine *);
};

// The wide shell's left pane width: read once from the store, changed by drags, written at
// the end of each drag. `effectiveWidth` is what is shown in the current window.
class WideLeftPaneWidth : public QObject {
    Q_OBJECT
    QML_ELEMENT
    Q_PROPERTY(double width READ width NOTIFY widthChanged)
    Q_PROPERTY(double windowWidth READ windowWidth WRITE setWindowWidth NOTIFY windowWidthChanged)
    Q_PROPERTY(double effectiveWidth READ effectiveWidth NOTIFY effectiveWidthChanged)
public:
    // Without a store (as QML makes it): the app's store, named by start-up.
    explicit WideLeftPaneWidth(QObject *parent = nullptr);
    WideLeftPaneWidth(KeyValueStore *store, QObject *parent);
    static void setAppStore(KeyValueStore *store);

    double width() const { return m_width; }
    double windowWidth() const { return m_windowWidth; }
    void setWindowWidth(double w);
    double effectiveWidth() const;

    Q_INVOKABLE void drag(double distance);
    Q_INVOKABLE void commit();

Q_SIGNALS:
    void widthChanged();
    void windowWidthChanged();
    void effectiveWidthChanged();

private:
    QPointer<KeyValueStore> m_store;
    double m_width;
    double m_windowWidth = 0;
};
