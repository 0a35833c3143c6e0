/*
 * Mirrors the note controller's list as rows. The constructor copies the list, and each later
 * notesChanged runs sync(), which compares the copy with the controller's list and tells the views
 * the narrowest change it finds. The views read only the copy, through data(), so every edit of it
 * must be announced: row insertions, removals and resets between their begin and end calls,
 * changed content by dataChanged.
 */
#include "features/notes/notes_list_model.h"

#include "features/notes/note_controller.h"
#include "utils/note_text.h"
#include "utils/player_labels.h"

using namespace Qt::StringLiterals;

NotesListModel::NotesListModel(NoteController *notes, QObject *parent)
    : QAbstractListModel(parent)
    , m_notes(notes)
{
    // Without a controller the model stays empty and nothing is connected.
    if (notes) {
        m_rows = notes->notes();
        connect(notes, &NoteController::notesChanged, this, &NotesListModel::sync);
    }
}

int NotesListModel::rowCount(const QModelIndex &parent) const
{
    return parent.isValid() ? 0 : int(m_rows.size());
}

// The pointer leads into m_rows, so use it before the next sync() and don't keep it. A row outside
// the list, -1 included, gives null.
const PodcastNote *NotesListModel::noteAt(int row) const
{
    return row >= 0 && row < m_rows.size() ? &m_rows[row] : nullptr;
}

int NotesListModel::rowOf(const QString &noteId) const
{
    for (qsizetype i = 0; i < m_rows.size(); ++i)
        if (m_rows[i].id == noteId)
            return int(i);
    return -1;
}

QVariant NotesListModel::data(const QModelIndex &index, int role) const
{
    const PodcastNote *n = noteAt(index.row());
    if (!n || index.column() != 0)
        return {};
    switch (role) {
    case NoteIdRole:
        return n->id;
    case SentenceRole:
        return n->sentence;
    case HighlightRole:
        return NoteText::highlightTarget(*n);
    case AnnotationRole:
        return n->annotation;
    case HasSnapshotRole:
        return n->hasSnapshot;
    case StartMsRole:
        // A QML number is a double, which holds whole milliseconds exactly up to 2^53.
        return double(n->startMs);
    case ClockRole:
        return PlayerLabels::formatClock(n->startMs);
    case TitleRole:
        // An episode title that is set but empty still wins over the show title.
        return n->episodeTitle ? *n->episodeTitle : n->showTitle.value_or(QString());
    case CoverUrlRole:
        return n->showCoverUrl.value_or(QString());
    default:
        return {};
    }
}

QHash<int, QByteArray> NotesListModel::roleNames() const
{
    return { { NoteIdRole, "noteId" }, { SentenceRole, "sentence" }, { HighlightRole, "highlight" },
        { AnnotationRole, "annotation" }, { HasSnapshotRole, "hasSnapshot" }, { StartMsRole, "startMs" },
        { ClockRole, "clock" }, { TitleRole, "title" }, { CoverUrlRole, "coverUrl" } };
}

namespace {
// Decides whether a kept row is announced as changed. A role that starts reading another field
// needs that field here too, or a change in it would send no dataChanged.
bool sameNote(const PodcastNote &a, const PodcastNote &b)
{
    return a.id == b.id && a.annotation == b.annotation && a.sentence == b.sentence && a.startMs == b.startMs
        && a.hasSnapshot == b.hasSnapshot && a.targetText == b.targetText && a.targetType == b.targetType
        && a.episodeTitle == b.episodeTitle && a.showTitle == b.showTitle && a.showCoverUrl == b.showCoverUrl;
}
} // namespace

// Compares ids from both ends, and what is left in the middle is the change. Old a, b, c against
// new a, c gives prefix 1 and suffix 1, so removed is 1 and added is 0: row 1 goes.
void NotesListModel::sync()
{
    if (!m_notes)
        return;
    const QList<PodcastNote> &next = m_notes->notes();
    const qsizetype old = m_rows.size();
    // The common changes, by the ids at the ends: a page appended, one note in or out.
    qsizetype prefix = 0;
    while (prefix < old && prefix < next.size() && m_rows[prefix].id == next[prefix].id)
        ++prefix;
    // The suffix may not reach into the prefix. For an unchanged list of two rows the prefix is 2
    // and the suffix must stay 0, or removed would come out as 2 - 2 - 2 = -2.
    qsizetype suffix = 0;
    while (suffix < old - prefix && suffix < next.size() - prefix
        && m_rows[old - 1 - suffix].id == next[next.size() - 1 - suffix].id)
        ++suffix;
    const qsizetype removed = old - prefix - suffix;
    const qsizetype added = next.size() - prefix - suffix;
    const auto changedRows = [&](qsizetype from, qsizetype to, qsizetype shift) {
        for (qsizetype i = from; i < to; ++i)
            if (!sameNote(m_rows[i], next[i + shift])) {
                m_rows[i] = next[i + shift];
                Q_EMIT dataChanged(index(int(i)), index(int(i)));
            }
    };
    // Same ids in the same order: the count stands, so only rows with new content are announced.
    if (removed == 0 && added == 0) {
        changedRows(0, old, 0);
        return;
    }
    if (removed == 0) {
        beginInsertRows({}, int(prefix), int(prefix + added - 1));
        // Opens the gap with empty notes so the tail shifts once. They are filled before
        // endInsertRows(), when views start reading the new rows.
        m_rows.insert(prefix, added, PodcastNote());
        for (qsizetype i = 0; i < added; ++i)
            m_rows[prefix + i] = next[prefix + i];
        endInsertRows();
    } else if (added == 0) {
        beginRemoveRows({}, int(prefix), int(prefix + removed - 1));
        m_rows.remove(prefix, removed);
        endRemoveRows();
    } else {
        // Rows both left and came, as in a reorder: a, b, c to a, c, b leaves removed 2 and added
        // 2. The whole list is reset.
        beginResetModel();
        m_rows = next;
        endResetModel();
        Q_EMIT countChanged();
        return;
    }
    // The copy now lines up with the new list index by index, hence shift 0. Rows just inserted
    // compare equal, so this reports only kept rows whose content changed as well.
    changedRows(0, m_rows.size(), 0);
    Q_EMIT countChanged();
}
