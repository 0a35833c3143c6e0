/*
 * Ties keyboard focus to a section's recording state. Each change of the section runs follow(),
 * which takes or gives up the focus; key events then go through handle() to the section as
 * RecorderKey values. Focus lost during a recording is reported back to the section, and
 * destroying the item stops its recording.
 */
#include "features/screen_lookup/screen_lookup_hotkey_catcher.h"

#include "features/screen_lookup/screen_lookup_section_controller.h"

#include <QGuiApplication>
#include <QKeyEvent>
#include <QKeySequence>

using namespace Qt::StringLiterals;

ScreenLookupHotkeyCatcher::ScreenLookupHotkeyCatcher(QQuickItem *parent)
    : QQuickItem(parent)
{
    setObjectName(u"screen-lookup-hotkey"_s);
    setActiveFocusOnTab(false);
}

ScreenLookupHotkeyCatcher::~ScreenLookupHotkeyCatcher()
{
    // The tile going away while it records ends the recording.
    if (m_section)
        m_section->stopRecording();
}

void ScreenLookupHotkeyCatcher::setSection(ScreenLookupSectionController *section)
{
    if (section == m_section)
        return;
    // Without this the previous section's changes would still move the focus.
    disconnect(m_connection);
    m_section = section;
    if (m_section)
        m_connection = connect(
            m_section, &ScreenLookupSectionController::changed, this, &ScreenLookupHotkeyCatcher::follow);
    Q_EMIT sectionChanged();
    // The new section may already be recording, and its next change signal could come too late.
    follow();
}

bool ScreenLookupHotkeyCatcher::recording() const
{
    return m_section && m_section->recording();
}

void ScreenLookupHotkeyCatcher::follow()
{
    // The focus tests make repeated change signals harmless. When recording has ended,
    // setFocus(false) leads to focusOutEvent, which then finds recording() false and reports
    // nothing.
    if (recording() && !hasActiveFocus())
        forceActiveFocus(Qt::OtherFocusReason);
    else if (!recording() && hasActiveFocus())
        setFocus(false);
}

NativeKeys ScreenLookupHotkeyCatcher::nativeKeys()
{
    const QString platform = QGuiApplication::platformName();
    if (platform == u"xcb")
        return NativeKeys::X11;
    if (platform == u"cocoa")
        return NativeKeys::Mac;
    // Any other platform name, such as "wayland" or "windows", ends here.
    return NativeKeys::None;
}

RecorderKey ScreenLookupHotkeyCatcher::recorderKey(const QKeyEvent &event)
{
    RecorderKey k;
    k.press = event.type() == QEvent::KeyPress;
    k.key = event.key();
    k.modifiers = event.modifiers();
    k.nativeScanCode = event.nativeScanCode();
    k.nativeVirtualKey = event.nativeVirtualKey();
    k.timestampMs = qint64(event.timestamp());
    k.autoRepeat = event.isAutoRepeat();
    // Keys without a Qt code keep an empty label. Portable text does not depend on the language:
    // Qt::Key_A gives "A", with modifiers left out.
    if (k.key != 0 && k.key != Qt::Key_unknown)
        k.logicalLabel = QKeySequence(k.key).toString(QKeySequence::PortableText);
    return k;
}

bool ScreenLookupHotkeyCatcher::event(QEvent *e)
{
    // While recording, a key that is some shortcut's is still ours.
    if (e->type() == QEvent::ShortcutOverride && recording()) {
        // Accepting the override makes Qt deliver the key as an ordinary press, which reaches
        // handle().
        e->accept();
        return true;
    }
    return QQuickItem::event(e);
}

void ScreenLookupHotkeyCatcher::handle(QKeyEvent *event)
{
    // recording() also proves m_section is set. A key the section declines is ignored, so it
    // travels on to the parent item.
    if (recording() && m_section->keyEvent(recorderKey(*event)))
        event->accept();
    else
        event->ignore();
}

void ScreenLookupHotkeyCatcher::keyPressEvent(QKeyEvent *event)
{
    handle(event);
}

void ScreenLookupHotkeyCatcher::keyReleaseEvent(QKeyEvent *event)
{
    handle(event);
}

void ScreenLookupHotkeyCatcher::focusOutEvent(QFocusEvent *event)
{
    QQuickItem::focusOutEvent(event);
    if (recording())
        m_section->focusLost();
}
