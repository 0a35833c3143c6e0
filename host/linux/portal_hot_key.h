#pragma once

#include "screen_lookup_hot_key.h"

#include <QDBusConnection>
#include <QObject>

class QDBusMessage;

// The hot key through the desktop portal's GlobalShortcuts interface, for Wayland desktops that
// offer it (X grabs there see only XWayland windows). Registering opens a portal session and
// asks it to bind one shortcut with the key as the preferred trigger; the desktop may ask the
// user, so the binding completes later, and until it does (or when the user refuses) nothing
// fires. Only the portal's own signals count: from the owner of its bus name, for our
// session, for our shortcut.
class PortalHotKey : public QObject, public ScreenLookupHotKey {
    Q_OBJECT
public:
    static constexpr int callTimeoutMs = 2000;
    static const QString shortcutId; // "lookup"

    explicit PortalHotKey(QDBusConnection bus, QObject *parent = nullptr);
    ~PortalHotKey() override;

    // The bus has a portal that speaks GlobalShortcuts (its "version" reads as a number).
    static bool available(const QDBusConnection &bus);
    // The portal's trigger text of the key: "CTRL+ALT+d"; empty for a key outside the 66.
    static QString triggerText(const QStringList &modifiers, qint64 usage);

    // Ok once the portal took the request (the binding follows); Restricted for a key outside
    // the 66 or a portal that cannot be reached or refuses the request.
    ScreenLookupHotKeyStatus registerHotKey(const QStringList &modifiers, qint64 usage) override;
    void unregister() override;
    // The portal confirmed the binding.
    bool isRegistered() const override { return m_bound; }

private Q_SLOTS:
    void onResponse(const QDBusMessage &message);
    void onActivated(const QDBusMessage &message);

private:
    bool fromPortal(const QDBusMessage &message) const;
    QString requestPath(const QString &token) const;
    bool watchRequest(const QString &path);
    void dropRequest();
    void bind();

    QDBusConnection m_bus;
    QString m_portalOwner; // the unique name that owns the portal's name at registration
    QString m_trigger;
    QString m_request; // the request path whose response is awaited
    QString m_session; // the session handle once created
    bool m_bound = false;
    bool m_activatedWatched = false;
    quint64 m_tokens = 0;
};
