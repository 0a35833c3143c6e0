/*
 * Stands between the settings page and the screen lookup controller. The getters compute their
 * values from the controller and its settings on each read, and the one changed signal tells QML
 * to read them again. User actions are handed to the controller, whose signals lead back to
 * changed. appear and disappear bracket the time on screen, during which a ticker polls; recording
 * runs from startRecording to stopRecording, with keyEvent feeding the recorder in between.
 */
#include "features/screen_lookup/screen_lookup_section_controller.h"

#include "features/screen_lookup/screen_lookup_controller.h"
#include "services/screen_lookup/screen_lookup_settings.h"
#include "utils/ticker.h"

using namespace Qt::StringLiterals;

ScreenLookupSectionController::ScreenLookupSectionController(
    ScreenLookupController *controller, Options options, QObject *parent)
    : QObject(parent)
    , m_controller(controller)
    , m_options(std::move(options))
    , m_recorder(m_options.native)
{
    // Without a controller nothing is connected: the visibility getters answer false and appear
    // does nothing.
    if (!m_controller)
        return;
    // The loop variable has a single type, so signals added to this list must share the same
    // signature.
    for (auto signal : { &ScreenLookupController::permissionsChanged, &ScreenLookupController::issueChanged,
             &ScreenLookupController::screenRecordingRequestedChanged,
             &ScreenLookupController::hotkeyStatusChanged, &ScreenLookupController::signedInChanged })
        connect(m_controller, signal, this, &ScreenLookupSectionController::changed);
    if (auto *settings = m_controller->settings()) {
        for (auto signal : { &ScreenLookupSettings::enabledChanged, &ScreenLookupSettings::enhancedChanged,
                 &ScreenLookupSettings::hotkeyChanged })
            connect(settings, signal, this, &ScreenLookupSectionController::changed);
        // Switching screen lookup off while recording ends the recording with the tile.
        connect(settings, &ScreenLookupSettings::enabledChanged, this, [this] {
            if (!enabled())
                stopRecording();
        });
    }
    // The notifier is known only as a QObject, so the signal is looked up by name at run time; a
    // wrong name would not be caught by the compiler.
    if (m_options.localeNotifier)
        connect(m_options.localeNotifier, SIGNAL(currentLocaleChanged()), this, SIGNAL(changed()));
}

ScreenLookupSectionController::~ScreenLookupSectionController()
{
    // Destruction while on screen has to end the recording and report the section hidden, or the
    // controller would be left in its recording and settings-shown state.
    disappear();
}

bool ScreenLookupSectionController::signedIn() const
{
    return m_controller && m_controller->signedIn();
}

bool ScreenLookupSectionController::enabled() const
{
    return m_controller && m_controller->settings() && m_controller->settings()->enabled();
}

bool ScreenLookupSectionController::enhanced() const
{
    return m_controller && m_controller->settings() && m_controller->settings()->enhanced();
}

QString ScreenLookupSectionController::hotkeyText() const
{
    if (!m_controller || !m_controller->settings())
        return {};
    return m_controller->settings()->hotkey().displayText(
        m_options.translate(u"screenLookup.hotkey.right"_s), HotkeyModifiers::platformNaming());
}

QString ScreenLookupSectionController::hotkeyHint() const
{
    return m_options.translate(HotkeyModifiers::platformNaming() == HotkeyNaming::Symbols
            ? u"screenLookup.hotkey.hint"_s
            : u"screenLookup.hotkey.hint.linux"_s);
}

QString ScreenLookupSectionController::hotkeyIcon()
{
    // The Command sign on a Mac, a keyboard elsewhere.
    return HotkeyModifiers::platformNaming() == HotkeyNaming::Symbols ? u"\u2318"_s : u"\u2328"_s;
}

bool ScreenLookupSectionController::resetVisible() const
{
    // enabled() is true only with a controller and settings present, which is why it has to stay
    // first in this chain.
    return enabled() && !m_recording && m_controller->settings()
        && !m_controller->settings()->hotkey().isDefault();
}

QString ScreenLookupSectionController::capFrame() const
{
    const std::optional<ScreenLookupIssue> issue = m_controller ? m_controller->issue() : std::nullopt;
    // These two kinds do not turn the frame red. A red frame wins over recording: Conflict while
    // recording gives "danger", SecureInput while recording gives "accent".
    if (issue && issue->kind != ScreenLookupIssueKind::Accessibility
        && issue->kind != ScreenLookupIssueKind::SecureInput)
        return u"danger"_s;
    return m_recording ? u"accent"_s : u"none"_s;
}

bool ScreenLookupSectionController::warningVisible() const
{
    const std::optional<ScreenLookupIssue> issue = m_controller ? m_controller->issue() : std::nullopt;
    // Missing accessibility has its own tile, so it is not repeated as a warning.
    return enabled() && issue && issue->kind != ScreenLookupIssueKind::Accessibility;
}

QString ScreenLookupSectionController::warningMessage() const
{
    const std::optional<ScreenLookupIssue> issue = m_controller ? m_controller->issue() : std::nullopt;
    return issue ? issue->message(m_options.translate) : QString();
}

bool ScreenLookupSectionController::enhancedVisible() const
{
    return enabled() && m_controller->permissions().screenRecordingSupported;
}

bool ScreenLookupSectionController::accessibilityTileVisible() const
{
    return enabled() && !m_controller->permissions().accessibility;
}

bool ScreenLookupSectionController::screenRecordingTileVisible() const
{
    const ScreenLookupPermissions p = m_controller ? m_controller->permissions() : ScreenLookupPermissions {};
    // The tile needs enhanced lookup switched on, a platform that supports the permission, and the
    // permission still missing.
    return enabled() && enhanced() && p.screenRecordingSupported && !p.screenRecording;
}

// A restart is offered once the permission has been requested and is still reported as missing.
bool ScreenLookupSectionController::restartVisible() const
{
    return screenRecordingTileVisible() && m_controller->screenRecordingRequested();
}

void ScreenLookupSectionController::appear()
{
    // The guard keeps settingsShown and settingsHidden paired when appear is called twice.
    if (m_shown || !m_controller)
        return;
    m_shown = true;
    m_controller->settingsShown();
    // Each appearance gets a fresh ticker, which this object owns. Its callback captures this, so
    // the ticker must not outlive the section.
    m_ticker.reset(m_options.makeTicker ? m_options.makeTicker() : new QTimerTicker);
    m_ticker->start(refreshIntervalMs, [this] { tick(); });
}

void ScreenLookupSectionController::disappear()
{
    // Comes before the m_shown test because startRecording does not require the section to be
    // shown; a recording ends here either way.
    stopRecording();
    if (!m_shown)
        return;
    m_shown = false;
    if (m_ticker)
        m_ticker->stop();
    if (m_controller)
        m_controller->settingsHidden();
}

void ScreenLookupSectionController::tick()
{
    // The ticker keeps running while screen lookup is off and its ticks do nothing, so polling
    // resumes by itself once the switch is on again.
    if (!m_controller || !enabled())
        return;
    m_controller->refreshPermissions();
    m_controller->refreshHealth();
}

void ScreenLookupSectionController::setEnabled(bool on)
{
    // toggleEnabled passes through here as well, so a signed-out user can switch neither way.
    if (m_controller && signedIn())
        m_controller->setEnabled(on);
}

void ScreenLookupSectionController::setEnhanced(bool on)
{
    if (m_controller)
        m_controller->setEnhanced(on);
}

void ScreenLookupSectionController::grantAccessibility()
{
    if (m_controller)
        m_controller->openPermissionSettings(ScreenLookupPermission::Accessibility);
}

void ScreenLookupSectionController::grantScreenRecording()
{
    if (m_controller)
        m_controller->openPermissionSettings(ScreenLookupPermission::ScreenRecording);
}

void ScreenLookupSectionController::relaunch()
{
    if (m_controller)
        m_controller->relaunch();
}

void ScreenLookupSectionController::resetHotkey()
{
    if (m_controller)
        m_controller->resetHotkey();
}

void ScreenLookupSectionController::toggleRecording()
{
    if (m_recording)
        stopRecording();
    else
        startRecording();
}

void ScreenLookupSectionController::startRecording()
{
    if (m_recording || !m_controller || !enabled())
        return;
    m_recording = true;
    // Drops whatever an earlier recording left in the recorder before new keys are fed to it.
    m_recorder.reset();
    // The host lets go of its trigger, so the keys reach the app.
    m_controller->setRecording(true);
    Q_EMIT changed();
}

void ScreenLookupSectionController::stopRecording()
{
    if (!m_recording)
        return;
    // Cleared before the controller is called, so a signal raised during that call already sees
    // recording as over, and a nested stopRecording returns at the guard.
    m_recording = false;
    m_recorder.reset();
    if (m_controller)
        m_controller->setRecording(false);
    Q_EMIT changed();
}

// Feeds the recorder and acts on its verdict. A key that neither saves nor stops leaves the
// recording running but is still reported as consumed, so it does not go on to the rest of the
// page.
bool ScreenLookupSectionController::keyEvent(const RecorderKey &event)
{
    if (!m_recording)
        return false;
    const HotkeyRecorder::Result result = m_recorder.feed(event);
    // The new hot key is handed over before stopRecording tells the controller that recording has
    // ended, so the trigger is not taken up again with the old keys in between.
    if (result.save && m_controller)
        m_controller->setHotkey(*result.save);
    if (result.save || result.stop)
        stopRecording();
    return true;
}

void ScreenLookupSectionController::focusLost()
{
    stopRecording();
}
