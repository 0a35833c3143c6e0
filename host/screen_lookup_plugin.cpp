/*
 * Connects the triggers of screen lookup, the word reader and the floating card with the library
 * behind a method channel. Calls from the library arrive in handle, which sets the trigger,
 * reports health and permissions and updates the card. A trigger starts a read at the pointer on a
 * worker thread; its result returns through the event loop and ends in a card plus a lookup call,
 * a toast, a second read by text recognition, or nothing. m_active gates new reads and m_reading
 * spans a whole read. Callbacks hold a QPointer because they may run after the plugin is gone.
 */
#include "screen_lookup_plugin.h"

#include "channel_names.h"
#include "linux/linux_screen_word_reader.h"
#include "linux/portal_hot_key.h"
#include "linux/session_accessibility.h"
#include "linux/x11_event_connection.h"
#include "linux/x11_hot_key.h"
#include "linux/x11_modifier_tap.h"
#include "lookup_panel_geometry.h"
#include "method_channel.h"
#include "payload.h"
#include "screen_lookup_modifier_tap.h"
#include "screen_lookup_panel_controller.h"
#include "screen_word_reader.h"
#include "services/logger/log.h"
#include "window_close_host.h"

#include <QCursor>
#include <QDBusConnection>
#include <QDesktopServices>
#include <QGuiApplication>
#include <QProcess>
#include <QQuickWindow>
#include <QScreen>
#include <QStandardPaths>
#include <QtConcurrent>
#include <cmath>

using namespace Qt::StringLiterals;

namespace {

// Gate for addresses from the card and from the library alike. QUrl lower-cases the scheme while
// parsing, so the exact comparison also covers HTTPS; the host test turns away addresses such as
// https:page.
bool isWebAddress(const QUrl &url)
{
    return url.isValid() && (url.scheme() == u"http"_s || url.scheme() == u"https"_s)
        && !url.host().isEmpty();
}

// Only what the library's section can ask for; the program and its arguments are fixed.
void openDesktopSettings(const QString &permission)
{
    const QString program = QStandardPaths::findExecutable(u"gnome-control-center"_s);
    if (program.isEmpty()) {
        Log::info(u"Screen lookup: no desktop settings program to open"_s);
        return;
    }
    // The permission text only chooses between two fixed panels and is never passed to the program
    // itself: screenRecording opens privacy, any other text universal-access.
    const QString panel = permission == u"screenRecording"_s ? u"privacy"_s : u"universal-access"_s;
    QProcess::startDetached(program, { panel });
}

} // namespace

ScreenLookupPlugin::ScreenLookupPlugin(ChannelMessenger *messenger, QWindow *mainWindow, Parts parts,
    WindowCloseHost *windowClose, QObject *parent)
    : QObject(parent)
    , m_parts(std::move(parts))
    , m_channel(new MethodChannel(messenger, ChannelNames::screenLookup, ChannelSide::Host, this))
    , m_window(mainWindow)
    , m_windowClose(windowClose)
{
    // One read at a time: a second trigger during a read is ignored anyway.
    m_readerThread.setMaxThreadCount(1);
    // A negative expiry keeps the worker thread alive between reads instead of ending it after an
    // idle time.
    m_readerThread.setExpiryTimeout(-1);
    if (m_windowClose) {
        // The host asks back through this callback, so it sees the value configure set last; once
        // the plugin is gone the answer is false.
        QPointer<ScreenLookupPlugin> self(this);
        m_windowClose->setScreenLookupActive([self] { return self && self->m_active; });
    }
    QPointer<ScreenLookupPlugin> self(this);
    if (m_parts.hotKey)
        m_parts.hotKey->onPressed = [self] {
            if (self)
                self->onTrigger();
        };
    if (m_parts.modifierTap)
        m_parts.modifierTap->onTap = [self] {
            if (self)
                self->onTrigger();
        };
    m_channel->setMethodCallHandler([self](const QString &method, const QVariant &args,
                                        const MethodReply &reply) {
        if (!self) {
            reply(MethodResult::notImplemented());
            return;
        }
        bool known = true;
        // handle has to answer before it returns, because the lambda holds reply by reference. For
        // a name it does not handle it clears known without answering, so each call gets exactly
        // one reply.
        self->handle(
            method, args, [&reply](const QVariant &value) { reply(MethodResult::success(value)); }, known);
        if (!known)
            reply(MethodResult::notImplemented());
    });
}

ScreenLookupPlugin::~ScreenLookupPlugin()
{
    // The callback is cleared before the key is released, so a press arriving in between no longer
    // reaches onTrigger. The tap below follows the same order.
    if (m_parts.hotKey) {
        m_parts.hotKey->onPressed = {};
        m_parts.hotKey->unregister();
    }
    if (m_parts.modifierTap) {
        m_parts.modifierTap->onTap = {};
        m_parts.modifierTap->stop();
    }
    // A read may still be running on the worker. Its result is only queued to qApp, so it is
    // delivered after this destructor and finds the guarded pointer null.
    m_readerThread.waitForDone();
}

// Assigns none of the function parts, such as cursor, openUrl or quit; the methods test each one
// before calling it. Most have a built-in fallback, but without startNewInstance a relaunch counts
// as failed.
ScreenLookupPlugin::Parts ScreenLookupPlugin::linuxParts(QQmlEngine *engine)
{
    Parts parts;
    // On Wayland X grabs see only XWayland windows; the desktop's portal binds keys for all.
    const QDBusConnection session = QDBusConnection::sessionBus();
    // Both conditions are needed: a Wayland session without the portal still gets the X11 key,
    // which then works over XWayland windows.
    if (X11EventConnection::waylandSession() && PortalHotKey::available(session))
        parts.hotKey = std::make_unique<PortalHotKey>(session);
    else
        parts.hotKey = std::make_unique<X11HotKey>();
    parts.modifierTap = std::make_unique<X11ModifierTap>();
    parts.reader = std::make_shared<LinuxScreenWordReader>();
    parts.sessionAccessibility = std::make_shared<SessionAccessibility>(session);
    parts.engine = engine;
    return parts;
}

// Makes the card's controller at the first render, lookup or toast and returns the same one from
// then on. Callers that must not create it, such as closePanel, test m_panel instead.
ScreenLookupPanelController *ScreenLookupPlugin::panel()
{
    if (m_panel)
        return m_panel.get();
    m_panel = m_parts.makePanel ? m_parts.makePanel()
                                : std::make_unique<ScreenLookupPanelController>(m_parts.engine);
    QPointer<ScreenLookupPlugin> self(this);
    ScreenLookupPanelModel *model = m_panel->model();
    // setAppearance may have been called before there was a panel; the stored value is handed over
    // here, and later changes go straight to the model.
    model->setAppearance(m_appearance);
    model->setSendHandler([self](const QString &method, const QVariantMap &arguments) {
        if (self)
            self->m_channel->invokeMethod(method, arguments);
    });
    // Links the card opens go to the browser, and only web addresses ever do.
    model->setOpenUrlHandler([self](const QString &address) {
        const QUrl url(address, QUrl::StrictMode);
        if (!self || !isWebAddress(url))
            return;
        if (self->m_parts.openUrl)
            self->m_parts.openUrl(url);
        else
            QDesktopServices::openUrl(url);
    });
    model->setResourceLoader([self](
                                 const QString &url, const ScreenLookupPanelModel::ResourceCompletion &done) {
        if (!self) {
            done(std::nullopt, std::nullopt);
            return;
        }
        // Asks the library for the bytes. A failed call is treated like an empty reply, so both
        // end in a completion with neither data nor type; bytes without a type are still passed
        // on.
        self->m_channel->invokeMethod(
            u"mdictResource"_s, QVariantMap { { u"url"_s, url } }, [done](const MethodResult &result) {
                const QVariantMap reply = result.isSuccess() ? Payload::asMap(result.value) : QVariantMap();
                const std::optional<QByteArray> data = Payload::bytes(reply, u"data"_s);
                if (!data) {
                    done(std::nullopt, std::nullopt);
                    return;
                }
                done(data, Payload::string(reply, u"mimeType"_s));
            });
    });
    // Runs when the user closes the card, when a toast takes its place and when configure turns
    // lookup off, but not for closePanel, which goes through hidePanel.
    m_panel->onDismiss = [self] {
        if (self)
            self->m_channel->invokeMethod(u"dismissed"_s);
    };
    return m_panel.get();
}

void ScreenLookupPlugin::handle(
    const QString &method, const QVariant &arguments, const std::function<void(QVariant)> &reply, bool &known)
{
    if (method == u"configure"_s) {
        reply(configure(Payload::asMap(arguments)));
    } else if (method == u"setRecording"_s) {
        // Anything but a boolean true ends recording. While it lasts, applyHotKey keeps both
        // triggers released, so pressing the current combination starts no lookup.
        m_recording = arguments.typeId() == QMetaType::Bool && arguments.toBool();
        applyHotKey();
        reply({});
    } else if (method == u"health"_s) {
        reply(health());
    } else if (method == u"permissions"_s) {
        reply(permissions());
    } else if (method == u"requestPermission"_s) {
        requestPermission(arguments.typeId() == QMetaType::QString ? arguments.toString() : QString());
        reply({});
    } else if (method == u"openPermissionSettings"_s) {
        const QString permission
            = arguments.typeId() == QMetaType::QString ? arguments.toString() : QString();
        // For accessibility the switch is tried before the settings open; for screenRecording this
        // call does nothing and only the settings follow.
        requestPermission(permission);
        if (m_parts.openPermissionSettings)
            m_parts.openPermissionSettings(permission);
        else
            openDesktopSettings(permission);
        reply({});
    } else if (method == u"relaunch"_s) {
        reply({});
        // After the reply has gone out.
        QMetaObject::invokeMethod(this, &ScreenLookupPlugin::relaunch, Qt::QueuedConnection);
    } else if (method == u"setAppearance"_s) {
        m_appearance = ScreenLookupAppearance::fromMap(Payload::asMap(arguments));
        if (m_panel)
            m_panel->model()->setAppearance(m_appearance);
        updateStatusItem();
        reply({});
    } else if (method == u"render"_s) {
        // update drops the state while the card is hidden, so an answer that comes after the user
        // closed the card does not bring it back.
        panel()->update(ScreenLookupState::fromMap(Payload::asMap(arguments)));
        reply({});
    } else if (method == u"closePanel"_s) {
        // The library closed it: no "dismissed".
        if (m_panel && m_panel->isPanelVisible())
            m_panel->hidePanel();
        reply({});
    } else if (method == u"showMainWindow"_s) {
        if (m_windowClose) {
            m_windowClose->showWindow();
        } else if (m_window) {
            m_window->show();
            m_window->raise();
            m_window->requestActivate();
        }
        reply({});
    } else if (method == u"openUrl"_s) {
        // An argument that is no text or no web address opens nothing, yet the call is still
        // answered as a success.
        if (arguments.typeId() == QMetaType::QString) {
            const QUrl url(arguments.toString(), QUrl::StrictMode);
            if (isWebAddress(url)) {
                if (m_parts.openUrl)
                    m_parts.openUrl(url);
                else
                    QDesktopServices::openUrl(url);
            }
        }
        reply({});
    } else {
        known = false;
    }
}

// Stores the settings, applies the trigger and answers with the status name. Both flags fall back
// to false when missing, whereas a missing hotkey map keeps the earlier trigger.
QString ScreenLookupPlugin::configure(const QVariantMap &arguments)
{
    m_active = Payload::boolean(arguments, u"active"_s, false);
    m_enhanced = Payload::boolean(arguments, u"enhanced"_s, false);
    if (const std::optional<QVariantMap> hotKey = Payload::map(arguments, u"hotkey"_s)) {
        QStringList modifiers;
        const QVariant raw = hotKey->value(u"modifiers"_s);
        // A list of texts, as a string list or as a list of text values.
        const QVariantList given = raw.typeId() == QMetaType::QStringList
            ? QVariant(raw.toStringList()).toList()
            : Payload::list(*hotKey, u"modifiers"_s).value_or(QVariantList());
        // One value that is not text discards the whole list: alt followed by a number gives no
        // modifiers at all, not alt alone.
        for (const QVariant &value : given) {
            if (value.typeId() != QMetaType::QString) {
                modifiers.clear();
                break;
            }
            modifiers.append(value.toString());
        }
        m_hotKeyModifiers = modifiers;
        // The usage may arrive as an integer or as a real number, so 458756.0 becomes 458756
        // (0x70004, the letter A). The finite and size tests keep the cast within the range of
        // qint64, outside which it would be undefined. Whatever fails becomes 0, which is not on
        // the keyboard page and names no key.
        if (const std::optional<qint64> usage = Payload::integer(*hotKey, u"usbHidUsage"_s))
            m_hotKeyUsage = *usage;
        else if (const std::optional<double> real = Payload::real(*hotKey, u"usbHidUsage"_s);
                 real && std::isfinite(*real) && std::abs(*real) < 1e15)
            m_hotKeyUsage = qint64(*real);
        else
            m_hotKeyUsage = 0;
        // Replaced together with the combination, so that a tap key from an earlier call does not
        // linger and win over a new combination.
        m_tapKey = Payload::string(*hotKey, u"tapKey"_s);
    }
    s_keepsRunningWhenClosed = m_active;
    if (!m_active && m_panel && m_panel->isPanelVisible())
        m_panel->dismissPanel(); // runs onDismiss: "dismissed"
    updateStatusItem();
    // Comes after all fields are stored, since applyHotKey takes its whole input from them.
    const QString status = screenLookupHotKeyStatusName(applyHotKey());
    Log::info(u"Screen lookup configure active=%1 enhanced=%2 trigger=%3 status=%4"_s.arg(int(m_active))
                  .arg(int(m_enhanced))
                  .arg(m_tapKey ? u"tap"_s : u"hotkey"_s, status));
    return status;
}

// Brings the armed trigger in line with the stored settings. Both triggers are released first and
// at most one is armed again, so it can be called repeatedly and a change from tap to combination
// leaves no old trigger behind.
ScreenLookupHotKeyStatus ScreenLookupPlugin::applyHotKey()
{
    if (m_parts.hotKey && m_parts.hotKey->isRegistered())
        m_parts.hotKey->unregister();
    if (m_parts.modifierTap)
        m_parts.modifierTap->stop();
    // Nothing is armed here on purpose, so the status is Ok and not a failure.
    if (!m_active || m_recording)
        return ScreenLookupHotKeyStatus::Ok;
    // A tap key takes precedence: the combination is not tried, even when the tap cannot be
    // started.
    if (m_tapKey) {
        const bool started = m_parts.modifierTap && m_parts.modifierTap->start(*m_tapKey);
        return started ? ScreenLookupHotKeyStatus::Ok : ScreenLookupHotKeyStatus::Restricted;
    }
    if (!m_parts.hotKey)
        return ScreenLookupHotKeyStatus::Restricted;
    return m_parts.hotKey->registerHotKey(m_hotKeyModifiers, m_hotKeyUsage);
}

QVariantMap ScreenLookupPlugin::health() const
{
    const std::optional<ScreenLookupHotKeyHealth::SecureInputHolder> holder
        = m_parts.health.secureInputHolder();
    // With a tap as the trigger the stored combination is not in use, so a clash on it is not
    // reported.
    const bool clash
        = !m_tapKey && m_parts.health.conflictsWithSystemShortcut(m_hotKeyModifiers, m_hotKeyUsage);
    return { { u"secureInputHolder"_s, holder ? QVariant(holder->name) : QVariant() },
        { u"secureInputPid"_s, holder ? QVariant(holder->pid) : QVariant() },
        { u"systemShortcut"_s, clash } };
}

// A missing reader makes both permissions false, while a missing session switch counts as granted.
QVariantMap ScreenLookupPlugin::permissions() const
{
    // Accessibility is the session's accessibility bus with the session's switch on (else the
    // applications expose no text); screen capture needs an X11 session.
    const bool accessibility = m_parts.reader && m_parts.reader->accessibilityAvailable()
        && (!m_parts.sessionAccessibility || m_parts.sessionAccessibility->granted());
    const bool capture = m_parts.reader && m_parts.reader->screenCaptureAvailable();
    return { { u"accessibility"_s, accessibility }, { u"screenRecording"_s, capture },
        { u"screenRecordingSupported"_s, capture },
        { u"waylandSession"_s, X11EventConnection::waylandSession() } };
}

void ScreenLookupPlugin::requestPermission(const QString &permission)
{
    // Screen capture has nothing to grant on X11 (and cannot be had on Wayland).
    if (permission == u"screenRecording"_s)
        return;
    // The supplied function replaces the session switch; the two are never both used.
    if (m_parts.requestAccessibility) {
        m_parts.requestAccessibility();
    } else if (m_parts.sessionAccessibility) {
        const bool on = m_parts.sessionAccessibility->enable();
        Log::info(u"Screen lookup accessibility switch on=%1"_s.arg(int(on)));
    }
}

void ScreenLookupPlugin::relaunch()
{
    // Quit only once the new instance runs; it waits for this one before it starts for real.
    const bool started = m_parts.startNewInstance && m_parts.startNewInstance();
    // Also the way out when no start function was supplied. This instance then simply goes on
    // running.
    if (!started) {
        Log::warning(u"Screen lookup relaunch failed: the new instance did not start"_s);
        return;
    }
    if (m_parts.quit)
        m_parts.quit();
    else
        QMetaObject::invokeMethod(qApp, &QCoreApplication::quit, Qt::QueuedConnection);
}

void ScreenLookupPlugin::onTrigger()
{
    // A trigger is dropped silently here, without a toast: lookup is off, an earlier read has not
    // ended, or there is no way to read text.
    if (!m_active || m_reading || !m_parts.reader || !m_parts.reader->accessibilityAvailable())
        return;
    const QPointF cursor = m_parts.cursor ? m_parts.cursor() : QPointF(QCursor::pos());
    if (isOwnWindow(cursor))
        return;
    // Qt's global space is already the readers' (origin top left); the card's is flipped.
    const QPoint readPoint = cursor.toPoint();
    // Stays true until one of the result handlers clears it, also across the second read. A path
    // that ended without clearing it would block every later trigger.
    m_reading = true;
    QPointer<ScreenLookupPlugin> self(this);
    // The worker gets its own share of the reader and uses no member of the plugin.
    std::shared_ptr<ScreenWordReader> reader = m_parts.reader;
    (void)QtConcurrent::run(&m_readerThread, [self, reader, readPoint, cursor] {
        const ScreenWordResult result = reader->readAccessibility(readPoint);
        // Posted to qApp and not to the plugin, so that the guarded pointer is tested on the UI
        // thread, where the plugin lives.
        QMetaObject::invokeMethod(
            qApp,
            [self, result, cursor, readPoint] {
                if (self)
                    self->handleAccessibilityResult(result, cursor, readPoint);
            },
            Qt::QueuedConnection);
    });
}

// Decides what follows the first read. A word opens the card and our own application ends the read
// quietly. Anything else, NoWord included, goes on to text recognition if enhanced is on and the
// screen can be captured, and otherwise ends in a toast.
void ScreenLookupPlugin::handleAccessibilityResult(
    const ScreenWordResult &result, QPointF cursor, QPoint readPoint)
{
    using Kind = ScreenWordResult::Kind;
    if (result.kind == Kind::Word) {
        m_reading = false;
        present(result.word, cursor);
    } else if (result.kind == Kind::OwnApp) {
        m_reading = false;
    } else {
        const bool captureSupported = m_parts.reader->screenCaptureAvailable();
        if (m_enhanced && captureSupported) {
            QPointer<ScreenLookupPlugin> self(this);
            m_parts.reader->readRecognizedText(readPoint, [self, cursor](ScreenWordResult recognized) {
                if (self)
                    self->handleRecognizedResult(recognized, cursor);
            });
            // Leaves before the signal below and with m_reading still set; handleRecognizedResult
            // does both, so a read signals its end once.
            return; // still reading
        }
        m_reading = false;
        // With enhanced on, this point is reached only without screen capture. The text
        // unsupported is therefore left for one case: capture works but enhanced is off.
        if (result.kind == Kind::NoWord)
            toast(u"notWord"_s, cursor);
        else if (!captureSupported || m_enhanced)
            toast(u"unsupportedPlain"_s, cursor);
        else
            toast(u"unsupported"_s, cursor);
    }
    Q_EMIT readFinished(result.kindName());
}

// Second and last stage of a read: there is nothing further to try, so a failure other than NoWord
// always gives unsupportedPlain.
void ScreenLookupPlugin::handleRecognizedResult(const ScreenWordResult &result, QPointF cursor)
{
    m_reading = false;
    // The kind only, never the word.
    Log::info(u"Screen lookup OCR result="_s + result.kindName());
    if (result.kind == ScreenWordResult::Kind::Word)
        present(result.word, cursor);
    else if (result.kind == ScreenWordResult::Kind::NoWord)
        toast(u"notWord"_s, cursor);
    else
        toast(u"unsupportedPlain"_s, cursor);
    Q_EMIT readFinished(result.kindName());
}

void ScreenLookupPlugin::present(const QString &word, QPointF cursor)
{
    // The card has to be shown in its loading state before the library is asked, because a render
    // for a hidden card is dropped.
    panel()->present(ScreenLookupState::loading(word), lookupPoint(cursor));
    m_channel->invokeMethod(u"lookup"_s, QVariantMap { { u"word"_s, word } });
}

void ScreenLookupPlugin::toast(const QString &key, QPointF cursor)
{
    ScreenLookupPanelController *card = panel();
    // The key picks a text from the current appearance. showToast first dismisses an open card,
    // which also sends dismissed to the library.
    card->showToast(m_appearance.string(key), lookupPoint(cursor));
}

void ScreenLookupPlugin::updateStatusItem()
{
    if (!m_windowClose)
        return;
    // The texts are handed over before the refresh. Both setAppearance and configure come here, as
    // either may change what the item depends on.
    m_windowClose->setStatusTexts(m_appearance.string(u"appName"_s), m_appearance.string(u"trayShow"_s),
        m_appearance.string(u"trayQuit"_s));
    m_windowClose->updateStatusItem();
}

bool ScreenLookupPlugin::isOwnWindow(QPointF cursor) const
{
    // Qt finds only windows of this application, so null means that the pointer is over something
    // else.
    QWindow *top = QGuiApplication::topLevelAt(cursor.toPoint());
    if (!top || !top->isVisible())
        return false;
    if (top == m_window)
        return true;
    // Before the first use there is no panel, hence no card or toast to be over.
    return m_panel && (top == m_panel->panelWindow() || top == m_panel->toastWindow());
}

// Converts from Qt's space, with y growing downwards, to the card's, with y growing upwards from
// the bottom of the primary screen. On a screen 1080 high, a pointer 200 below the top edge lies
// 880 above the bottom.
QPointF ScreenLookupPlugin::lookupPoint(QPointF cursor) const
{
    // Used as it is only when there is neither a supplied height nor a screen. Otherwise the first
    // screen counts, which in Qt's list is the primary one.
    qreal height = 0;
    if (m_parts.primaryScreenHeight)
        height = m_parts.primaryScreenHeight();
    else if (const QList<QScreen *> screens = QGuiApplication::screens(); !screens.isEmpty())
        height = screens.constFirst()->geometry().height();
    return LookupPanelGeometry::fromWindowSpace(cursor, height);
}
