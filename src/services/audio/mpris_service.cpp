/*
 * Translates between MPRIS on D-Bus and PodcastAudioHandler. Property reads go from an adaptor
 * through MprisService to the handler's current state, while commands go from the player adaptor
 * straight to the handler. In the other direction, the handler's signals are compared with the
 * last values seen and sent as PropertiesChanged, and position jumps become Seeked. The handler
 * counts in milliseconds and MPRIS in microseconds, so times are scaled by 1000 on the way. No
 * property change is announced until registerOnSessionBus() has succeeded.
 */
#include "mpris_service.h"

#include "services/audio/audio_player_service.h"
#include "services/audio/podcast_audio_handler.h"
#include "services/logger/log.h"

#include <QCoreApplication>
#include <QCryptographicHash>
#include <QDBusConnection>
#include <QDBusConnectionInterface>
#include <QDBusMessage>

using namespace Qt::StringLiterals;

MprisService::MprisService(PodcastAudioHandler *handler, QObject *parent)
    : QObject(parent)
    , m_handler(handler)
{
    // Parentage matters twice: it frees the adaptors with this object, and it is how
    // ExportAdaptors finds them when the object is registered.
    new MprisRootAdaptor(this);
    new MprisPlayerAdaptor(this);
    connect(m_handler, &PodcastAudioHandler::playbackStateChanged, this, &MprisService::onStateChanged);
    connect(m_handler, &PodcastAudioHandler::mediaItemChanged, this, &MprisService::onItemChanged);
    connect(m_handler, &PodcastAudioHandler::positionJumped, this,
        [this](qint64 ms) { Q_EMIT seeked(ms * 1000); });
}

MprisService::~MprisService()
{
    if (m_registered) {
        QDBusConnection bus = QDBusConnection::sessionBus();
        bus.unregisterObject(QString::fromLatin1(objectPath));
        bus.unregisterService(m_busName);
    }
}

bool MprisService::registerOnSessionBus(QString *error)
{
    QDBusConnection bus = QDBusConnection::sessionBus();
    if (!bus.isConnected()) {
        if (error)
            *error = u"no session bus: "_s + bus.lastError().message();
        return false;
    }
    // The object goes up before the name is claimed, so a client that reacts to the name finds the
    // player already there. Only the adaptors are exported, not this object's own members.
    if (!bus.registerObject(QString::fromLatin1(objectPath), this, QDBusConnection::ExportAdaptors)) {
        if (error)
            *error = u"cannot export the media player object"_s;
        return false;
    }
    // A second instance takes a name of its own, as MPRIS asks.
    QString name = QString::fromLatin1(busNamePrefix);
    if (!bus.registerService(name)) {
        name += u".instance"_s + QString::number(QCoreApplication::applicationPid());
        if (!bus.registerService(name)) {
            bus.unregisterObject(QString::fromLatin1(objectPath));
            if (error)
                *error = u"cannot own "_s + name;
            return false;
        }
    }
    m_busName = name;
    m_registered = true;
    return true;
}

QString MprisService::playbackStatus() const
{
    const auto state = m_handler->playbackState();
    if (!m_handler->mediaItem() || state.processing == PodcastAudioHandler::ProcessingState::Idle)
        return u"Stopped"_s;
    return state.playing ? u"Playing"_s : u"Paused"_s;
}

QDBusObjectPath MprisService::trackId() const
{
    const auto item = m_handler->mediaItem();
    if (!item)
        return QDBusObjectPath(u"/org/mpris/MediaPlayer2/TrackList/NoTrack"_s);
    // Object paths allow only [A-Za-z0-9_]: the guid goes in as a digest.
    const QByteArray digest = QCryptographicHash::hash(item->id.toUtf8(), QCryptographicHash::Sha1).toHex();
    return QDBusObjectPath(u"/app/merlowave/episode/e"_s + QString::fromLatin1(digest));
}

QVariantMap MprisService::metadata() const
{
    QVariantMap map;
    const auto item = m_handler->mediaItem();
    // The track id goes in even with no item; trackId() then gives the NoTrack path and it is the
    // only entry.
    map.insert(u"mpris:trackid"_s, QVariant::fromValue(trackId()));
    if (!item)
        return map;
    map.insert(u"xesam:title"_s, item->title);
    map.insert(u"xesam:album"_s, item->album);
    if (item->artist)
        map.insert(u"xesam:artist"_s, QStringList { *item->artist });
    // Widened before the multiplication to microseconds: 90,000 ms becomes 90,000,000. An unknown
    // duration leaves the key out.
    if (item->durationMs)
        map.insert(u"mpris:length"_s, qlonglong(*item->durationMs) * 1000);
    if (item->artwork)
        map.insert(u"mpris:artUrl"_s, item->artwork->toString());
    return map;
}

qint64 MprisService::positionUs() const
{
    return m_handler->playbackState().positionMs * 1000;
}

double MprisService::rate() const
{
    return m_handler->playbackState().speed;
}

bool MprisService::canGoNext() const
{
    return m_handler->mediaItem().has_value();
}

bool MprisService::canGoPrevious() const
{
    return m_handler->mediaItem().has_value();
}

bool MprisService::canPlay() const
{
    return m_handler->mediaItem().has_value();
}

bool MprisService::canSeek() const
{
    const auto item = m_handler->mediaItem();
    return item && item->durationMs.has_value();
}

// Qt's adaptors do not send PropertiesChanged by themselves, so the signal is built by hand. The
// empty last list says that no property was invalidated without its new value.
void MprisService::announce(const QString &interface, const QVariantMap &changed)
{
    if (!m_registered || changed.isEmpty())
        return;
    QDBusMessage signal = QDBusMessage::createSignal(
        QString::fromLatin1(objectPath), u"org.freedesktop.DBus.Properties"_s, u"PropertiesChanged"_s);
    signal << interface << changed << QStringList();
    QDBusConnection::sessionBus().send(signal);
}

// The handler publishes a state on every position update, so only values that differ from the last
// ones seen are sent, and an update that moved nothing but the position sends none. Clients read
// Position when they need it.
void MprisService::onStateChanged()
{
    QVariantMap changed;
    const QString status = playbackStatus();
    if (status != m_lastStatus) {
        m_lastStatus = status;
        changed.insert(u"PlaybackStatus"_s, status);
    }
    if (rate() != m_lastRate) {
        m_lastRate = rate();
        changed.insert(u"Rate"_s, m_lastRate);
    }
    const bool isShort = m_handler->isShortEpisode();
    if (isShort != m_lastShort) {
        m_lastShort = isShort;
        changed.insert(u"CanGoNext"_s, canGoNext());
        changed.insert(u"CanGoPrevious"_s, canGoPrevious());
    }
    announce(u"org.mpris.MediaPlayer2.Player"_s, changed);
}

void MprisService::onItemChanged()
{
    QVariantMap changed;
    changed.insert(u"Metadata"_s, metadata());
    changed.insert(u"CanPlay"_s, canPlay());
    changed.insert(u"CanPause"_s, canPlay());
    changed.insert(u"CanSeek"_s, canSeek());
    changed.insert(u"CanGoNext"_s, canGoNext());
    changed.insert(u"CanGoPrevious"_s, canGoPrevious());
    // A gained or lost item can change the status by itself. Recording it in m_lastStatus keeps
    // onStateChanged() from sending the same status again.
    const QString status = playbackStatus();
    if (status != m_lastStatus) {
        m_lastStatus = status;
        changed.insert(u"PlaybackStatus"_s, status);
    }
    announce(u"org.mpris.MediaPlayer2.Player"_s, changed);
}

MprisRootAdaptor::MprisRootAdaptor(MprisService *service)
    : QDBusAbstractAdaptor(service)
{ }

MprisPlayerAdaptor::MprisPlayerAdaptor(MprisService *service)
    : QDBusAbstractAdaptor(service)
    , m_service(service)
{
    connect(service, &MprisService::seeked, this, &MprisPlayerAdaptor::Seeked);
}

void MprisPlayerAdaptor::setRate(double rate)
{
    if (rate > 0)
        m_service->handler()->setSpeed(rate);
}

double MprisPlayerAdaptor::volume() const
{
    return 1.0;
}

// The episode length is checked at each press, so the button follows the episode now loaded; an
// unknown duration counts as long and fast forwards.
void MprisPlayerAdaptor::Next()
{
    if (m_service->handler()->isShortEpisode())
        m_service->handler()->skipToNext();
    else
        m_service->handler()->fastForward();
}

void MprisPlayerAdaptor::Previous()
{
    if (m_service->handler()->isShortEpisode())
        m_service->handler()->skipToPrevious();
    else
        m_service->handler()->rewind();
}

void MprisPlayerAdaptor::Pause()
{
    m_service->handler()->pause();
}

void MprisPlayerAdaptor::PlayPause()
{
    if (m_service->handler()->playbackState().playing)
        m_service->handler()->pause();
    else
        m_service->handler()->play();
}

void MprisPlayerAdaptor::Stop()
{
    m_service->handler()->stop();
}

void MprisPlayerAdaptor::Play()
{
    m_service->handler()->play();
}

// The offset is relative and signed. At 5,000 ms, an offset of -10,000,000 gives -5,000, which
// becomes 0. At 55,000 ms of a 60,000 ms episode, +10,000,000 gives 65,000 and skips to the next
// episode, whatever the length, unlike Next(). With no known duration there is no upper check
// here.
void MprisPlayerAdaptor::Seek(qlonglong offsetUs)
{
    const auto state = m_service->handler()->playbackState();
    const auto item = m_service->handler()->mediaItem();
    qint64 target = state.positionMs + offsetUs / 1000;
    if (item && item->durationMs && target > *item->durationMs) {
        m_service->handler()->skipToNext(); // past the end: MPRIS acts like Next
        return;
    }
    m_service->handler()->seek(std::max<qint64>(0, target));
}

void MprisPlayerAdaptor::SetPosition(const QDBusObjectPath &trackId, qlonglong positionUs)
{
    // A client may still be showing the previous episode; its track id then no longer matches and
    // the request is ignored.
    if (trackId != m_service->trackId() || positionUs < 0)
        return;
    const auto item = m_service->handler()->mediaItem();
    // A position past the end is ignored, not clamped: with a 60,000 ms episode, 60,000,000 is
    // accepted and 60,001,000 is not.
    if (item && item->durationMs && positionUs / 1000 > *item->durationMs)
        return;
    m_service->handler()->seek(positionUs / 1000);
}
