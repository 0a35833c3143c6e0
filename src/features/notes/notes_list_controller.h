#pragma once

#include "features/notes/notes_list_model.h"
#include "utils/translator.h"

#include <QCoro/QCoroTask>
#include <QObject>
#include <QPointer>
#include <QVariant>
#include <QtQml/qqmlregistration.h>

#include <functional>

class NoteController;

// The notes list (the vocabulary tab's notes segment): which view it shows, paging near the
// end, refresh, swipe delete, and opening a note in the tab's pane or as a sheet.
class NotesListController : public QObject {
    Q_OBJECT
    QML_ELEMENT
    QML_UNCREATABLE("made by NotesScreens.createNotesList")
    Q_PROPERTY(NotesListModel *model READ model CONSTANT)
    Q_PROPERTY(int state READ state NOTIFY stateChanged)
    Q_PROPERTY(bool hasMore READ hasMore NOTIFY stateChanged)
    Q_PROPERTY(bool refreshing READ refreshing NOTIFY stateChanged)
    Q_PROPERTY(QString openedId READ openedId NOTIFY openedIdChanged)
public:
    enum State { Loading, Error, Empty, List };
    Q_ENUM(State)
    // Paging starts when less than this much of the list is left below the view.
    static constexpr double pagingDistance = 400;

    struct Services {
        NoteController *notes = nullptr;
        // Pushes the note's page into the tab's pane and completes when that page closes; none
        // (or false from `canOpenInPane`): the note opens as a sheet.
        std::function<bool()> canOpenInPane;
        std::function<QCoro::Task<>(const PodcastNote &)> openInPane;
        std::function<void()> clearPane;
        std::function<bool()> signedIn; // none: signed in
        std::function<void(const QString &message)> notify;
        Translator translate;
    };

    explicit NotesListController(Services services, QObject *parent = nullptr);

    NotesListModel *model() const { return m_model; }
    int state() const;
    bool hasMore() const;
    bool refreshing() const;
    const QString &openedId() const { return m_openedId; }

    // The first view: loads when nothing was loaded since the last clear.
    Q_INVOKABLE void start();
    Q_INVOKABLE void refresh();
    Q_INVOKABLE void retry() { refresh(); }
    // Every scroll notification: the distance left between the view's end and the list's end.
    Q_INVOKABLE void scrolled(double remaining);
    // Opens the row's note; true when the caller shows it as a sheet (`noteAt(row)`).
    Q_INVOKABLE bool open(int row);
    Q_INVOKABLE QVariant noteAt(int row) const;
    Q_INVOKABLE void remove(int row);
    QCoro::Task<> removeTask(QString noteId);
    QCoro::Task<> openInPaneTask(PodcastNote note);

Q_SIGNALS:
    void stateChanged();
    void openedIdChanged();

private:
    void setOpenedId(const QString &id);

    Services m_s;
    QPointer<NoteController> m_notes;
    NotesListModel *m_model;
    QString m_openedId;
};
