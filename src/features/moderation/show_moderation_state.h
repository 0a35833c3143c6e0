#pragma once

#include <QObject>
#include <QPointer>
#include <QtQml/qqmlregistration.h>

class DevModeService;
class TakedownService;

// Which developer buttons a show or episode page shows, live: the two tag switches, the
// takedown button for managers, and whether the item is taken down.
class ShowModerationState : public QObject {
    Q_OBJECT
    QML_ELEMENT
    QML_UNCREATABLE("made by LinkScreens.createModerationState")
    Q_PROPERTY(bool langTagVisible READ langTagVisible NOTIFY changed)
    Q_PROPERTY(bool daiTagVisible READ daiTagVisible NOTIFY changed)
    Q_PROPERTY(bool takedownVisible READ takedownVisible NOTIFY changed)
    Q_PROPERTY(bool takenDown READ takenDown NOTIFY changed)
public:
    // `rssGuid` empty: the show itself.
    ShowModerationState(DevModeService *devMode, TakedownService *takedowns, QString showId, QString rssGuid,
        QObject *parent = nullptr);

    bool langTagVisible() const;
    bool daiTagVisible() const;
    bool takedownVisible() const;
    bool takenDown() const;

Q_SIGNALS:
    void changed();

private:
    QPointer<DevModeService> m_devMode;
    QPointer<TakedownService> m_takedowns;
    QString m_showId;
    QString m_guid;
};
