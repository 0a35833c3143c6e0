/*
 * Flattens the theme's colours and the translated labels into one variant map, then forwards that
 * map to the controller. The map is serialised to compact JSON purely as a change check; the
 * controller gets the map itself. Sending is deferred by a zero timer, so rebuild returns before
 * the controller runs.
 */
#include "features/screen_lookup/screen_lookup_appearance.h"

#include "features/screen_lookup/screen_lookup_controller.h"

#include <QJsonDocument>
#include <QJsonObject>
#include <QTimer>

using namespace Qt::StringLiterals;

namespace PanelAppearance {

namespace {
// Widening the unsigned 0xAARRGGBB value to 64 bits keeps it positive: opaque black is 4278190080,
// which would be negative as a signed 32-bit number.
qint64 argb(const QColor &c)
{
    return qint64(c.rgba());
}

QColor withOpacity(QColor c, double opacity)
{
    c.setAlpha(qRound(opacity * 255));
    return c;
}
} // namespace

QVariantMap build(const AppThemeData &theme, const Translator &translate)
{
    const PodcastTokens &t = theme.tokens;
    const QColor text = theme.onSurface;
    // An invalid QColor would come out of argb as opaque black, so the main text colour stands in
    // for it.
    const QColor secondary = theme.onSurfaceVariant.isValid() ? theme.onSurfaceVariant : text;
    const QVariantMap colors {
        { u"surface"_s, argb(t.surface) },
        { u"text"_s, argb(text) },
        { u"secondaryText"_s, argb(secondary) },
        { u"accent"_s, argb(t.accent) },
        { u"accentSoft"_s, argb(t.accentSoft) },
        { u"separator"_s, argb(t.separator) },
        { u"chip"_s, argb(withOpacity(text, 0.05)) },
        { u"badge"_s, argb(withOpacity(text, 0.07)) },
        { u"britishSpeaker"_s, argb(t.britishSpeaker) },
    };
    const auto tr = [&translate](const char *key) { return translate(QString::fromLatin1(key)); };
    const QVariantMap strings {
        { u"notWord"_s, tr("screenLookup.toast.notWord") },
        { u"unsupported"_s, tr("screenLookup.toast.unsupported") },
        { u"unsupportedPlain"_s, tr("screenLookup.toast.unsupportedPlain") },
        { u"back"_s, tr("dict.back") },
        { u"speak"_s, tr("screenLookup.speak") },
        { u"settings"_s, tr("localDict.title") },
        { u"close"_s, tr("screenLookup.close") },
        { u"webView2Missing"_s, tr("screenLookup.toast.webView2Missing") },
        { u"appName"_s, tr("app.name") },
        { u"trayShow"_s, tr("screenLookup.tray.show") },
        { u"trayQuit"_s, tr("screenLookup.tray.quit") },
    };
    return { { u"dark"_s, theme.dark }, { u"colors"_s, colors }, { u"strings"_s, strings } };
}

} // namespace PanelAppearance

ScreenLookupAppearanceBridge::ScreenLookupAppearanceBridge(ScreenLookupController *controller,
    std::function<AppThemeData()> theme, Translator translate, QObject *parent)
    : QObject(parent)
    , m_controller(controller)
    , m_theme(std::move(theme))
    , m_translate(std::move(translate))
{ }

void ScreenLookupAppearanceBridge::rebuild()
{
    if (!m_controller || !m_theme)
        return;
    const AppThemeData theme = m_theme();
    const QVariantMap appearance = PanelAppearance::build(theme, m_translate);
    const QByteArray text
        = QJsonDocument(QJsonObject::fromVariantMap(appearance)).toJson(QJsonDocument::Compact);
    // On the first call m_last is empty and the JSON is not, so the first look is sent.
    if (text == m_last)
        return;
    // Recorded before the timer fires, so a second rebuild in the same turn with an equal look
    // queues nothing; m_sent therefore counts scheduled sends.
    m_last = text;
    ++m_sent;
    const bool dark = theme.dark;
    // The timer is dropped if the bridge is destroyed first, and the copied QPointer turns null if
    // the controller goes.
    QTimer::singleShot(0, this, [controller = m_controller, appearance, dark] {
        if (controller)
            controller->updateAppearance(appearance, dark);
    });
}
