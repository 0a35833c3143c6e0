#pragma once

#include <QCoro/QCoroTask>
#include <QObject>
#include <QPointer>
#include <QVariant>
#include <functional>
#include <optional>
#include <stdexcept>

class ChannelMessenger;
class KeyValueStore;
class MethodChannel;

// What closing the main window does; the name is what is stored and sent.
enum class WindowCloseBehavior { Tray, Quit };

namespace WindowCloseBehaviors {
QString name(WindowCloseBehavior b);
std::optional<WindowCloseBehavior> fromName(const QString &name);
} // namespace WindowCloseBehaviors

// A host call on the window-close channel that the host answered with an error.
class WindowCloseChannelError : public std::runtime_error {
public:
    using std::runtime_error::runtime_error;
};

// Tells the host what closing the main window does ("tray", "quit", or "ask" until the user
// chose) and answers the host's "closeRequested" with the close dialog, storing the choice.
class WindowCloseService : public QObject {
    Q_OBJECT
    Q_PROPERTY(QString behavior READ behaviorName NOTIFY behaviorChanged)
    Q_PROPERTY(QString effective READ effectiveName NOTIFY behaviorChanged)
    Q_PROPERTY(bool asking READ asking NOTIFY askingChanged)
    Q_PROPERTY(bool trayAvailable READ trayAvailable NOTIFY trayAvailableChanged)
    Q_PROPERTY(QString trayLabelKey READ trayLabelKey NOTIFY trayAvailableChanged)
    Q_PROPERTY(QString dialogMessageKey READ dialogMessageKey NOTIFY trayAvailableChanged)
public:
    static constexpr const char *storeKey = "window_close.behavior.v1";
    // The close dialog: the user's choice, or none when dismissed.
    using CloseDialog = std::function<QCoro::Task<std::optional<WindowCloseBehavior>>(WindowCloseService *)>;

    WindowCloseService(
        ChannelMessenger *messenger, KeyValueStore *store, CloseDialog dialog, QObject *parent = nullptr);
    ~WindowCloseService() override;

    // Reads the stored choice, installs the call handler and pushes the behaviour (not awaited).
    void init();

    std::optional<WindowCloseBehavior> behavior() const { return m_behavior; }
    WindowCloseBehavior effective() const { return m_behavior.value_or(WindowCloseBehavior::Tray); }
    QString behaviorName() const;
    QString effectiveName() const { return WindowCloseBehaviors::name(effective()); }
    bool asking() const { return m_asking; }
    // Whether the host can keep the app in a tray; a host that does not say (macOS) can.
    bool trayAvailable() const { return m_trayAvailable; }
    QString trayLabelKey() const;
    QString dialogMessageKey() const;
    // The label key of a behaviour as this host does it.
    QString labelKey(WindowCloseBehavior b) const;

    QCoro::Task<> setBehavior(WindowCloseBehavior b);
    Q_INVOKABLE void requestSetBehavior(const QString &name);
    // "closeRequested": the dialog, then store, configure, and hide or quit. Throws what failed.
    QCoro::Task<> handleCloseRequested();
    // Asks the host again whether a tray is there.
    QCoro::Task<> refreshTrayAvailable();

Q_SIGNALS:
    void behaviorChanged();
    void askingChanged();
    void trayAvailableChanged();

private:
    QCoro::Task<> callHost(QString method, QVariant argument = {});
    QCoro::Task<> push();
    void setAsking(bool v);
    MethodChannel *m_channel;
    QPointer<KeyValueStore> m_store;
    CloseDialog m_dialog;
    std::optional<WindowCloseBehavior> m_behavior;
    bool m_asking = false;
    bool m_trayAvailable = true;
};
