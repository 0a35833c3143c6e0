#pragma once

#include <QObject>
#include <QPointer>
#include <QString>
#include <optional>

#include "services/auth/auth_controller.h"
#include "method_channel.h"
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

// Builds the whole service graph once, in its fixed order, and the listeners that keep
// per-user data in step with the signed-in user.
class AppBinding : public QObject {
    Q_OBJECT
public:
    // `owner` owns every service (they live for the process).
    AppBinding(KeyValueStore *store, ChannelMessenger *messenger, QObject *owner);

    // Runs the rows and listeners to their end; a second call does nothing.
    void dependencies();
    bool hasRun() const { return m_ran; }

    std::optional<QString> currentUserId() const;
    SignedInFlag *signedInFlag() const { return m_signedIn; }

    static constexpr const char *userAgent = "merlowave/1.0";
    static constexpr int feedTimeoutMs = 20'000;

private:
    void userSwitch();

    QPointer<KeyValueStore> m_store;
    QPointer<ChannelMessenger> m_messenger;
    QObject *m_owner;
    bool m_ran = false;
    QPointer<AuthController> m_auth;
    QPointer<SignedInFlag> m_signedIn;
};
