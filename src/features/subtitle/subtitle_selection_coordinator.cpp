/*
 * Tracks the one line that holds a selection, through a pointer that becomes null when the line is
 * destroyed. Lines report through activate and release, a tap goes through consumeTap, and the
 * coordinator calls back into the line by method name to close its selection.
 */
#include "subtitle_selection_coordinator.h"

#include "utils/detail_query.h"

#include <QMetaObject>

void SubtitleSelectionCoordinator::clear(QObject *line)
{
    if (line)
        QMetaObject::invokeMethod(line, "clearSelection");
}

void SubtitleSelectionCoordinator::activate(QObject *line)
{
    if (m_active == line)
        return;
    if (QObject *previous = m_active) {
        // Reset before the call, so that a line which answers clearSelection with release finds no
        // match and sends no extra activeChanged.
        m_active = nullptr;
        clear(previous);
    }
    m_active = line;
    Q_EMIT activeChanged();
}

void SubtitleSelectionCoordinator::release(QObject *line)
{
    // A late release from a line that has already been replaced must not drop the new line's
    // selection.
    if (!m_active || m_active != line)
        return;
    m_active = nullptr;
    Q_EMIT activeChanged();
}

bool SubtitleSelectionCoordinator::consumeTap()
{
    QObject *line = m_active;
    if (!line)
        return false;
    // The same order as in activate: forget the line first, then clear it.
    m_active = nullptr;
    Q_EMIT activeChanged();
    clear(line);
    return true;
}

QVariantMap SubtitleSelectionCoordinator::lookupSelection(const QString &text)
{
    const DetailQuery query = normalizeDetailQuery(text);
    if (query.status == DetailQueryStatus::Ok)
        return { { QStringLiteral("action"), QStringLiteral("lookup") },
            { QStringLiteral("word"), query.word } };
    return { { QStringLiteral("action"), QStringLiteral("notice") },
        { QStringLiteral("key"),
            query.status == DetailQueryStatus::TooLong ? QStringLiteral("detailLookup.tooLong")
                                                       : QStringLiteral("detailLookup.invalid") } };
}
