#pragma once

#include "features/episode_detail/episode_detail_controller.h"
#include "features/episode_detail/episode_notes_section.h"

#include <QObject>
#include <QtQml/qqmlregistration.h>

class QJSEngine;
class QQmlEngine;

// What the episode page and its notes section get from the service graph.
class EpisodeScreens : public QObject {
    Q_OBJECT
    QML_ELEMENT
    QML_SINGLETON
public:
    using QObject::QObject;
    static EpisodeScreens *create(QQmlEngine *, QJSEngine *);

    // The "/episode" page's controller for `routeArgument` (none when it is not
    // EpisodeDetailArguments), owned by `owner`, not started (the page starts it once inserted).
    // In place of a tab id the page hands its NavRoute: its navigator decides "the page is
    // current", takes the replacement page, and is the tab the show and the author open in.
    Q_INVOKABLE static EpisodeDetailController *createEpisodeDetail(
        const QVariant &routeArgument, QObject *route, QObject *owner);
    // The notes section of one episode (an element of the page, keyed by its episode), not started.
    Q_INVOKABLE static EpisodeNotesSectionController *createNotesSection(
        const QString &showId, const QString &guid, QObject *owner);

    // The wiring's parts, for tests.
    static EpisodeDetailServices services(QObject *route);
    static NotesSectionServices notesServices();
};
