#pragma once

#include "models/note_models.h"
#include "utils/translator.h"

#include <QCoro/QCoroTask>
#include <QObject>
#include <QPointer>
#include <QVariant>
#include <QtQml/qqmlregistration.h>

#include <functional>

class NoteController;

// One note's detail (as a sheet or as the tab's "/note" page): the full note fetched on
// opening, the jump to its moment, the annotation edit and the delete.
class NoteDetailController : public QObject {
    Q_OBJECT
    QML_ELEMENT
    QML_UNCREATABLE("made by NotesScreens.createNoteDetail")
    Q_PROPERTY(QString noteId READ noteId NOTIFY noteChanged)
    Q_PROPERTY(QString sentence READ sentence NOTIFY noteChanged)
    Q_PROPERTY(QString highlight READ highlight NOTIFY noteChanged)
    Q_PROPERTY(QString origin READ origin NOTIFY noteChanged)
    Q_PROPERTY(QString annotation READ annotation NOTIFY noteChanged)
    Q_PROPERTY(bool hasSnapshot READ hasSnapshot NOTIFY noteChanged)
    // [{role, content, user}]
    Q_PROPERTY(QVariantList messages READ messages NOTIFY noteChanged)
    Q_PROPERTY(double startMs READ startMs NOTIFY noteChanged)
    Q_PROPERTY(bool canJump READ canJump NOTIFY noteChanged)
    Q_PROPERTY(bool fetching READ fetching NOTIFY fetchChanged)
    Q_PROPERTY(bool fetchFailed READ fetchFailed NOTIFY fetchChanged)
    // Set by a caller with its own jump (the episode page): jumpRequested instead of the player.
    Q_PROPERTY(bool hasJumpHandler READ hasJumpHandler WRITE setHasJumpHandler NOTIFY noteChanged)
public:
    struct Services {
        NoteController *notes = nullptr; // none: shows the note, saves and deletes nothing
        // Plays the note's episode from its moment on the first tab.
        std::function<void(const PodcastNote &, qint64 positionMs)> openEpisode;
        std::function<void(const QString &message)> notify;
        Translator translate;
    };

    NoteDetailController(Services services, PodcastNote note, QObject *parent = nullptr);

    const PodcastNote &note() const { return m_note; }
    QString noteId() const { return m_note.id; }
    QString sentence() const { return m_note.sentence; }
    QString highlight() const;
    QString origin() const;
    QString annotation() const { return m_note.annotation; }
    bool hasSnapshot() const { return m_note.hasSnapshot; }
    QVariantList messages() const;
    double startMs() const { return double(m_note.startMs); }
    bool canJump() const;
    bool fetching() const { return m_fetching; }
    bool fetchFailed() const { return m_failed; }
    bool hasJumpHandler() const { return m_hasJumpHandler; }
    void setHasJumpHandler(bool on);

    // The full note; run when the view opens and by Retry.
    Q_INVOKABLE void loadDetail();
    QCoro::Task<> loadDetailTask();
    // Emits jumpRequested (with a handler) or opens the episode at the note's moment.
    Q_INVOKABLE void jump();
    // The annotation dialog's answer: null or undefined (cancelled) and an unchanged text send
    // nothing; an empty text clears the annotation.
    Q_INVOKABLE void applyAnnotation(const QVariant &answer);
    QCoro::Task<> applyAnnotationTask(QString text);
    // After the confirmation: deletes, then closeRequested.
    Q_INVOKABLE void remove();
    QCoro::Task<> removeTask();

Q_SIGNALS:
    void noteChanged();
    void fetchChanged();
    void jumpRequested(double positionMs);
    void closeRequested();

private:
    Services m_s;
    QPointer<NoteController> m_notes;
    PodcastNote m_note;
    bool m_fetching = false;
    bool m_failed = false;
    bool m_hasJumpHandler = false;
};
