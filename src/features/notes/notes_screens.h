#pragma once

#include "features/notes/note_detail_controller.h"
#include "features/notes/notes_list_controller.h"
#include "utils/translator.h"

#include <QObject>
#include <QtQml/qqmlregistration.h>

#include <functional>

class QJSEngine;
class QQmlEngine;
class NoteController;

// What the notes pages use of the service graph.
struct NotesScreensInputs {
    NoteController *notes = nullptr; // none: the pages show no notes
    std::function<bool()> signedIn;
    // Plays a note's episode from a moment. None: the player page on the first tab.
    std::function<void(const PodcastNote &, qint64 positionMs)> openEpisode;
    Translator translate;
};

// The notes pages' screens: the notes list (the vocabulary tab's notes segment, or any page
// that embeds NotesListPage) and one note's detail (sheet or "/note"). Built by the service
// graph; QML's `NotesScreens` singleton is the instance the graph built.
class NotesScreens : public QObject {
    Q_OBJECT
    QML_ELEMENT
    QML_SINGLETON
    // A note controller is there.
    Q_PROPERTY(bool available READ available CONSTANT)
public:
    using Inputs = NotesScreensInputs;
    explicit NotesScreens(Inputs inputs, QObject *parent = nullptr);
    // The one the graph installed (see BuiltScreens).
    static NotesScreens *create(QQmlEngine *, QJSEngine *);
    static void install(NotesScreens *screens);

    bool available() const { return m_in.notes != nullptr; }

    Q_INVOKABLE NotesListController *createNotesList(
        const QVariant &routeArgument, int navId, QObject *owner) const;
    // `routeArgument`: the note (a PodcastNote), or its id as text (fetched); else an empty note.
    Q_INVOKABLE NoteDetailController *createNoteDetail(
        const QVariant &routeArgument, int navId, QObject *owner) const;
    // The sentence as styled text with its target emphasised in `color`.
    Q_INVOKABLE static QString highlightHtml(
        const QString &sentence, const QString &target, const QString &color);

    NotesListController::Services listServices() const;
    NoteDetailController::Services detailServices() const;

private:
    Inputs m_in;
};
