/*
 * Declares the bridge between the media handler and D-Bus clients. MprisService holds the
 * registration on the bus and computes the property values, and the two adaptors give them the
 * interface names and signatures that clients see. Create the service with a live handler, which
 * also creates the adaptors, then call registerOnSessionBus().
 */
#pragma once

#include <QDBusAbstractAdaptor>
#include <QDBusObjectPath>
#include <QObject>
#include <QStringList>
#include <QVariantMap>

class PodcastAudioHandler;

// MPRIS on the session bus for the media handler: "org.mpris.MediaPlayer2.merlowave" at
// /org/mpris/MediaPlayer2. The next/previous buttons carry the handler's outer controls:
// skip to next/previous for a short episode, fast forward/rewind otherwise.
class MprisService : public QObject {
    Q_OBJECT
public:
    static constexpr const char *objectPath = "/org/mpris/MediaPlayer2";
    // The full name for the first instance; a later one appends its process id, for example
    // "org.mpris.MediaPlayer2.merlowave.instance4242" for pid 4242.
    static constexpr const char *busNamePrefix = "org.mpris.MediaPlayer2.merlowave";

    explicit MprisService(PodcastAudioHandler *handler, QObject *parent = nullptr);
    ~MprisService() override;

    bool registerOnSessionBus(QString *error = nullptr);
    QString busName() const { return m_busName; }
    PodcastAudioHandler *handler() const { return m_handler; }

    // org.mpris.MediaPlayer2.Player, read by the adaptor.
    QString playbackStatus() const;
    QVariantMap metadata() const;
    qint64 positionUs() const;
    double rate() const;
    bool canGoNext() const;
    bool canGoPrevious() const;
    bool canPlay() const;
    bool canSeek() const;
    QDBusObjectPath trackId() const;

Q_SIGNALS:
    void seeked(qint64 positionUs);

private:
    void announce(const QString &interface, const QVariantMap &changed);
    void onStateChanged();
    void onItemChanged();

    // Not owned. Property reads and commands use it with no null check, so it must live as long as
    // clients can call in.
    PodcastAudioHandler *m_handler;
    QString m_busName;
    // Set only when both the object and the name are registered; announce() and the destructor do
    // nothing on the bus without it.
    bool m_registered = false;
    // Shared by onStateChanged() and onItemChanged(), so whichever sees a new status first reports
    // it and the other does not repeat it.
    QString m_lastStatus;
    // Equals no playable speed, so the first state update counts Rate as changed.
    double m_lastRate = -1;
    bool m_lastShort = false;
};

// Gives fixed answers about the application itself. Raise and Quit do nothing, in line with
// CanRaise and CanQuit being false, and the empty scheme and type lists go with an OpenUri that
// does nothing.
class MprisRootAdaptor : public QDBusAbstractAdaptor {
    Q_OBJECT
    Q_CLASSINFO("D-Bus Interface", "org.mpris.MediaPlayer2")
    Q_PROPERTY(bool CanQuit READ canQuit)
    Q_PROPERTY(bool CanRaise READ canRaise)
    Q_PROPERTY(bool HasTrackList READ hasTrackList)
    Q_PROPERTY(QString Identity READ identity)
    Q_PROPERTY(QString DesktopEntry READ desktopEntry)
    Q_PROPERTY(QStringList SupportedUriSchemes READ supportedUriSchemes)
    Q_PROPERTY(QStringList SupportedMimeTypes READ supportedMimeTypes)
public:
    explicit MprisRootAdaptor(MprisService *service);
    bool canQuit() const { return false; }
    bool canRaise() const { return false; }
    bool hasTrackList() const { return false; }
    QString identity() const { return QStringLiteral("Merlowave"); }
    QString desktopEntry() const { return QStringLiteral("merlowave"); }
    QStringList supportedUriSchemes() const { return {}; }
    QStringList supportedMimeTypes() const { return {}; }
public Q_SLOTS:
    void Raise() { }
    void Quit() { }
};

// Holds no playback state: a property is either a constant or computed by the service when read,
// and the commands that act go to the handler. Slot and property names are the D-Bus names, so
// renaming one changes the interface that clients call.
class MprisPlayerAdaptor : public QDBusAbstractAdaptor {
    Q_OBJECT
    Q_CLASSINFO("D-Bus Interface", "org.mpris.MediaPlayer2.Player")
    Q_PROPERTY(QString PlaybackStatus READ playbackStatus)
    Q_PROPERTY(QString LoopStatus READ loopStatus)
    Q_PROPERTY(double Rate READ rate WRITE setRate)
    Q_PROPERTY(bool Shuffle READ shuffle)
    Q_PROPERTY(QVariantMap Metadata READ metadata)
    Q_PROPERTY(double Volume READ volume)
    Q_PROPERTY(qlonglong Position READ position)
    Q_PROPERTY(double MinimumRate READ minimumRate)
    Q_PROPERTY(double MaximumRate READ maximumRate)
    Q_PROPERTY(bool CanGoNext READ canGoNext)
    Q_PROPERTY(bool CanGoPrevious READ canGoPrevious)
    Q_PROPERTY(bool CanPlay READ canPlay)
    Q_PROPERTY(bool CanPause READ canPlay)
    Q_PROPERTY(bool CanSeek READ canSeek)
    Q_PROPERTY(bool CanControl READ canControl)
public:
    explicit MprisPlayerAdaptor(MprisService *service);
    QString playbackStatus() const { return m_service->playbackStatus(); }
    QString loopStatus() const { return QStringLiteral("None"); }
    double rate() const { return m_service->rate(); }
    void setRate(double rate);
    bool shuffle() const { return false; }
    QVariantMap metadata() const { return m_service->metadata(); }
    double volume() const;
    qlonglong position() const { return m_service->positionUs(); }
    // This range matches PlaybackPreferences::clampSpeed(); setRate() itself only refuses rates
    // that are not above zero.
    double minimumRate() const { return 0.5; }
    double maximumRate() const { return 2.0; }
    bool canGoNext() const { return m_service->canGoNext(); }
    bool canGoPrevious() const { return m_service->canGoPrevious(); }
    bool canPlay() const { return m_service->canPlay(); }
    bool canSeek() const { return m_service->canSeek(); }
    // With false here, MPRIS clients would treat the other Can properties as false too.
    bool canControl() const { return true; }
public Q_SLOTS:
    void Next();
    void Previous();
    void Pause();
    void PlayPause();
    void Stop();
    void Play();
    void Seek(qlonglong offsetUs);
    void SetPosition(const QDBusObjectPath &trackId, qlonglong positionUs);
    void OpenUri(const QString &) { }
Q_SIGNALS:
    void Seeked(qlonglong positionUs);

private:
    MprisService *m_service;
};
