#pragma once

#include "accessibility_tree.h"

#include <QDBusConnection>
#include <QHash>
#include <QList>
#include <QRect>
#include <QVariant>

struct xcb_connection_t;

// The accessibility tree of the desktop over AT-SPI2, spoken directly on the accessibility bus
// with a D-Bus connection of the reader's own (no AT-SPI client library: its replies would be
// dispatched on the UI thread's GLib loop while the reader thread asks questions). Each call
// waits 0.5 s at most. The element under a point is found from the topmost X window there: its
// process, that process's application on the bus, the showing frame of it that holds the
// point, and then the deepest accessible at the point. A window that names no process is
// matched to an accessible frame by its place and size; when none matches, or there is no X
// server to ask, there is no element (another application's hidden text is never read).
class AtspiAccessibilityTree : public AccessibilityTree {
public:
    static constexpr int callTimeoutMs = 500;

    // ownPid: this process; its windows are answered without asking its own accessibility.
    explicit AtspiAccessibilityTree(qint64 ownPid);
    ~AtspiAccessibilityTree() override;

    // The accessibility bus can be reached from this session (cheap; no bus is started).
    static bool busAvailable();

    // How far an accessible frame's edges may lie from its X window's (a window manager's
    // decorations, toolkits that count them or not).
    static constexpr int frameTolerance = 48;
    static bool sameFrame(const QRect &accessible, const QRect &window);

    void setDeadline(QDeadlineTimer deadline) override { m_deadline = deadline; }
    std::optional<AccessibleElement> elementAtPoint(QPoint point) override;
    std::optional<AccessibleElement> parent(const AccessibleElement &element) override;
    QList<AccessibleElement> children(const AccessibleElement &element, int limit) override;
    QString roleName(const AccessibleElement &element) override;
    bool isStaticText(const AccessibleElement &element) override;
    std::optional<QRect> frame(const AccessibleElement &element) override;
    std::optional<int> offsetAtPoint(const AccessibleElement &element, QPoint point) override;
    std::optional<QRect> characterExtents(const AccessibleElement &element, int offset) override;
    std::optional<int> characterCount(const AccessibleElement &element) override;
    std::optional<QString> text(const AccessibleElement &element, int start, int end) override;
    std::optional<QString> value(const AccessibleElement &element) override;
    std::optional<QString> name(const AccessibleElement &element) override;
    std::optional<QString> description(const AccessibleElement &element) override;

    // The longest text taken from an element as its value or name.
    static constexpr int maxTextCharacters = 4096;

private:
    bool connectBus();
    std::optional<QList<QVariant>> call(const AccessibleElement &element, const QString &interface,
        const QString &method, const QList<QVariant> &arguments = {});
    std::optional<QVariant> property(
        const AccessibleElement &element, const QString &interface, const QString &name);
    std::optional<AccessibleElement> reference(const QVariant &value, qint64 pid);
    std::optional<qint64> processOf(const QString &service);
    struct WindowAt {
        bool known = false; // the X server was asked
        bool window = false; // a window of an application is there
        std::optional<qint64> pid;
        // The windows from the top-level one down to the one that named its process (or the
        // deepest under the point), in root coordinates.
        QList<QRect> frames;
    };
    WindowAt windowAt(QPoint point);
    std::optional<quint64> states(const AccessibleElement &element);
    std::optional<QString> stringValue(const QVariant &value);

    qint64 m_ownPid;
    QString m_connectionName;
    std::optional<QDBusConnection> m_bus;
    QDeadlineTimer m_deadline = QDeadlineTimer::Forever;
    QHash<QString, qint64> m_pids; // bus name -> process id
    xcb_connection_t *m_x = nullptr;
    quint32 m_root = 0;
    quint32 m_pidAtom = 0;
};
