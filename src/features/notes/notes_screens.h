#pragma once

#include "features/notes/note_detail_controller.h"
#include "features/notes/notes_list_controller.h"

#include <QObject>
#include <QtQml/qqmlregistration.h>

class QJSEngine;
class QQmlEngine;
class NoteController;

// What the notes pages get from the service graph: the notes list (the vocabulary tab's notes
// segment, or any page that embeds NotesListPage) and one note's detail (sheet or "/note").
class NotesScreens : public QObject {
    Q_OBJECT
    QML_ELEMENT
    QML_SINGLETON
    // A note controller is registered.
    Q_PROPERTY(bool available READ available CONSTANT)
public:
    using QObject::QObject;
    static NotesScreens *create(QQmlEngine *, QJSEngine *);

    static NoteController *noteController();
    bool available() const { return noteController() != nullptr; }

    Q_INVOKABLE static NotesListController *createNotesList(
        const QVariant &routeArgument, int navId, QObject *owner);
    // `routeArgument`: the note (a PodcastNote), or its id as text (fetched); else an empty note.
    Q_INVOKABLE static NoteDetailController *createNoteDetail(
        const QVariant &routeArgument, int navId, QObject *owner);
    // The sentence as styled text with its target emphasised in `color`.
    Q_INVOKABLE static QString highlightHtml(
        const QString &sentence, const QString &target, const QString &color);

    // Plays a note's episode from a moment; by default the player page on the first tab.
    using EpisodeOpener = std::function<void(const PodcastNote &, qint64 positionMs)>;
    static void setEpisodeOpener(EpisodeOpener opener);

    static NotesListController::Services listServices();
    static NoteDetailController::Services detailServices();
};
