#pragma once

#include "models/note_models.h"

#include <QAbstractListModel>
#include <QPointer>
#include <QtQml/qqmlregistration.h>

class NoteController;

// The note controller's list of all notes as rows. A page appended at the end inserts rows and
// a single insert, removal or replacement touches only its row, so a long list keeps its
// delegates while it grows.
class NotesListModel : public QAbstractListModel {
    Q_OBJECT
    QML_ELEMENT
    QML_UNCREATABLE("made by NotesScreens.createNotesList")
    Q_PROPERTY(int count READ count NOTIFY countChanged)
public:
    enum Role {
        NoteIdRole = Qt::UserRole + 1,
        SentenceRole,
        HighlightRole, // the text to emphasise in the sentence
        AnnotationRole,
        HasSnapshotRole,
        StartMsRole,
        ClockRole,
        TitleRole, // the episode title, else the show title, else ""
        CoverUrlRole,
    };
    Q_ENUM(Role)

    explicit NotesListModel(NoteController *notes, QObject *parent = nullptr);

    int rowCount(const QModelIndex &parent = {}) const override;
    QVariant data(const QModelIndex &index, int role) const override;
    QHash<int, QByteArray> roleNames() const override;
    int count() const { return int(m_rows.size()); }
    const PodcastNote *noteAt(int row) const;
    int rowOf(const QString &noteId) const;

Q_SIGNALS:
    void countChanged();

private:
    void sync();

    QPointer<NoteController> m_notes;
    QList<PodcastNote> m_rows;
};
