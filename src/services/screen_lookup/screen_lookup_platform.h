#pragma once

#include "models/screen_lookup_hotkey.h"

#include <QCoro/QCoroTask>
#include <QObject>
#include <QPointer>
#include <QVariant>

#include <functional>
#include <optional>
#include <stdexcept>

class ChannelMessenger;
class MethodChannel;

// What the host answered to "configure".
enum class HotkeyStatus { Ok, Conflict, Restricted };

namespace HotkeyStatuses {
QString name(HotkeyStatus s); // "ok", "conflict", "restricted"
// The member whose name the reply is; anything else (null included) is Ok.
HotkeyStatus parse(const QVariant &reply);
} // namespace HotkeyStatuses

// Whether the trigger can fire: an application holding secure keyboard entry blocks it, and a
// system shortcut on the same keys takes them first.
struct HotkeyHealth {
    static constexpr qsizetype maxHolderLength = 128;
    std::optional<QString> secureInputHolder;
    bool systemShortcut = false;

    // Null is healthy; the holder only as a non-empty text, the clash only as the boolean true.
    static HotkeyHealth fromReply(const QVariant &reply);
    bool operator==(const HotkeyHealth &) const = default;
};

struct ScreenLookupPermissions {
    bool accessibility = false;
    bool screenRecording = false;
    bool screenRecordingSupported = false;
    // A Wayland desktop: no global keys, no screen reading for X clients' tools.
    bool waylandSession = false;

    // Null is all false; each flag only as the boolean true.
    static ScreenLookupPermissions fromReply(const QVariant &reply);
    bool operator==(const ScreenLookupPermissions &) const = default;
};

enum class ScreenLookupPermission { Accessibility, ScreenRecording };

namespace ScreenLookupPermissionNames {
QString name(ScreenLookupPermission p); // "accessibility", "screenRecording"
}

// A call the host answered with an error, or that nobody answered (no host end, or a host that
// does not know the method).
class ScreenLookupChannelError : public std::runtime_error {
public:
    using std::runtime_error::runtime_error;
};

// The library's end of "merlowave/screen_lookup": one operation per method sent to the host
// (each throws ScreenLookupChannelError when the call fails) and the handler of the host's calls.
class MethodChannelScreenLookupPlatform : public QObject {
    Q_OBJECT
public:
    // The host's call with its argument as a map (null or a value of another type: empty); the
    // handler's value is the reply.
    using CallHandler = std::function<QCoro::Task<QVariant>(QString method, QVariantMap arguments)>;

    MethodChannelScreenLookupPlatform(
        ChannelMessenger *messenger, const QString &channel, QObject *parent = nullptr);
    ~MethodChannelScreenLookupPlatform() override;

    virtual QCoro::Task<HotkeyStatus> configure(bool active, ScreenLookupHotkey hotkey, bool enhanced);
    virtual QCoro::Task<> setRecording(bool recording);
    virtual QCoro::Task<HotkeyHealth> health();
    virtual QCoro::Task<ScreenLookupPermissions> permissions();
    virtual QCoro::Task<> requestPermission(ScreenLookupPermission permission);
    virtual QCoro::Task<> openPermissionSettings(ScreenLookupPermission permission);
    virtual QCoro::Task<> relaunch();
    virtual QCoro::Task<> setAppearance(QVariantMap appearance);
    virtual QCoro::Task<> render(QVariantMap card);
    virtual QCoro::Task<> closePanel();
    virtual QCoro::Task<> showMainWindow();
    virtual QCoro::Task<> openUrl(QString url);

    // None removes the handler: the host's calls are then answered with null.
    void setCallHandler(CallHandler handler);

private:
    QCoro::Task<QVariant> call(QString method, QVariant argument = {});
    void dispatch(const QString &method, const QVariant &arguments, std::function<void(QVariant)> reply);

    MethodChannel *m_channel = nullptr;
    std::shared_ptr<CallHandler> m_handler;
};
