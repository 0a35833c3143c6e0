#pragma once

#include <QObject>
#include <QPointer>
#include <QtQml/qqmlregistration.h>

#include "services/audio/audio_player_service.h"

// The round play button of an episode: play/pause for the loaded episode, else the owner's
// play action. Without a player it is a plain play button.
class EpisodePlayState : public QObject {
    Q_OBJECT
    QML_ELEMENT
    QML_UNCREATABLE("made by PlayerScreens")
    Q_PROPERTY(QString guid READ guid WRITE setGuid NOTIFY stateChanged)
    Q_PROPERTY(bool current READ current NOTIFY stateChanged)
    Q_PROPERTY(bool playing READ playing NOTIFY stateChanged)
public:
    EpisodePlayState(AudioPlayerService *player, QString guid, QObject *parent = nullptr);

    QString guid() const { return m_guid; }
    void setGuid(const QString &guid);
    bool current() const;
    bool playing() const;

    // A tap: toggles the loaded episode, else asks the owner to play (`playRequested`).
    Q_INVOKABLE void activate();

Q_SIGNALS:
    void stateChanged();
    void playRequested();

private:
    QPointer<AudioPlayerService> m_player;
    QString m_guid;
};
