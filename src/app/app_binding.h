#pragma once

#include <QObject>
#include <QPointer>
#include <QString>
#include <optional>
#include <typeindex>

#include "method_channel.h"
#include "services/auth/auth_controller.h"
class CoverImageCache;
class KeyValueStore;

// Observable flag the screen lookup controller reads: whether a session is present.
class SignedInFlag : public QObject {
    Q_OBJECT
    Q_PROPERTY(bool value READ value NOTIFY valueChanged)
public:
    explicit SignedInFlag(bool initial, QObject *parent = nullptr)
        : QObject(parent)
        , m_value(initial)
    { }
    bool value() const { return m_value; }
    void set(bool v)
    {
        if (v == m_value)
            return;
        m_value = v;
        Q_EMIT valueChanged();
    }
Q_SIGNALS:
    void valueChanged();

private:
    bool m_value;
};

// Builds the whole service graph once: the areas of src/app/wiring/ construct the services
// from explicit inputs, the cycles between them are joined, and dependencies() registers them
// in one fixed order, starting each at its row, with the listeners that keep per-user data in
// step with the signed-in user.
class AppBinding : public QObject {
    Q_OBJECT
public:
    // `owner` owns every service (they live for the process).
    AppBinding(KeyValueStore *store, ChannelMessenger *messenger, QObject *owner);

    // Builds, registers and starts the graph; a second call does nothing.
    void dependencies();
    bool hasRun() const { return m_ran; }
    // The cover cache, made with the binding (an engine readied before the graph draws from it).
    CoverImageCache *coverCache() const { return m_covers; }
    // The app came back to the foreground: a stale probe, the takedown list and the version
    // check run again.
    void appResumed();

    std::optional<QString> currentUserId() const;
    SignedInFlag *signedInFlag() const { return m_signedIn; }
    // The types dependencies() registered, in its order.
    const QList<std::type_index> &registrationOrder() const { return m_registered; }

    static constexpr const char *userAgent = "merlowave/1.0";
    static constexpr int feedTimeoutMs = 20'000;
    // Whether the storage page's service is registered (the playback settings link to it).
    static bool storageServiceRegistered();

private:
    template<typename T> T *row(T *service);
    void userSwitch();

    QPointer<KeyValueStore> m_store;
    QPointer<ChannelMessenger> m_messenger;
    QObject *m_owner;
    CoverImageCache *m_covers;
    bool m_ran = false;
    QPointer<AuthController> m_auth;
    QPointer<SignedInFlag> m_signedIn;
    QList<std::type_index> m_registered;
};
