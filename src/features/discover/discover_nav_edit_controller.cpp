/*
 * Builds the editor's chip lists from the preferences and hands edits back to them, keeping only
 * the edit mode and the dragged chip itself. The edit methods do not signal new chips; that comes
 * back through the preferences' categoriesChanged. Without preferences the category lists are
 * empty and edits return false.
 */
#include "features/discover/discover_nav_edit_controller.h"

#include "services/catalog/discover_nav_prefs_service.h"

using namespace Qt::StringLiterals;

DiscoverNavEditController::DiscoverNavEditController(
    DiscoverNavPrefsService *prefs, Translator translate, QObject *parent)
    : QObject(parent)
    , m_prefs(prefs)
    , m_translate(std::move(translate))
{
    if (prefs)
        connect(prefs, &DiscoverNavPrefsService::categoriesChanged, this,
            &DiscoverNavEditController::chipsChanged);
}

QList<PodcastCategory> DiscoverNavEditController::visible() const
{
    return m_prefs ? m_prefs->visibleCategories() : QList<PodcastCategory>();
}

QList<PodcastCategory> DiscoverNavEditController::hidden() const
{
    return m_prefs ? m_prefs->hiddenCategories() : QList<PodcastCategory>();
}

QVariantList DiscoverNavEditController::myChips() const
{
    const QLocale locale = m_translate.currentLocale();
    QVariantList out;
    // The Library is no category of the preferences, so its chip is added here, ahead of the
    // others and pinned.
    out << QVariantMap { { u"genreId"_s, QString() }, { u"label"_s, m_translate(u"discover.tab.mine"_s) },
        { u"pinned"_s, true }, { u"library"_s, true } };
    for (const auto &c : visible())
        out << QVariantMap { { u"genreId"_s, c.genreId }, { u"label"_s, c.localizedName(locale) },
            { u"pinned"_s, c.genreId == DiscoverNavPrefsService::pinnedGenreId }, { u"library"_s, false } };
    return out;
}

QVariantList DiscoverNavEditController::hiddenChips() const
{
    const QLocale locale = m_translate.currentLocale();
    QVariantList out;
    for (const auto &c : hidden())
        out << QVariantMap { { u"genreId"_s, c.genreId }, { u"label"_s, c.localizedName(locale) } };
    return out;
}

void DiscoverNavEditController::toggleEditMode()
{
    m_editMode = !m_editMode;
    Q_EMIT editModeChanged();
}

void DiscoverNavEditController::onDragStarted(const QString &genreId)
{
    m_draggingId = genreId;
    Q_EMIT draggingIdChanged();
    // A drag switches edit mode on, and it stays on after the drag until toggleEditMode.
    if (!m_editMode) {
        m_editMode = true;
        Q_EMIT editModeChanged();
    }
}

void DiscoverNavEditController::onDragEnded()
{
    // A repeated end of the same drag emits nothing.
    if (!m_draggingId)
        return;
    m_draggingId.reset();
    Q_EMIT draggingIdChanged();
}

bool DiscoverNavEditController::moveOver(const QString &draggedId, const QString &targetId)
{
    if (!m_prefs || draggedId == targetId)
        return false;
    int from = -1;
    int to = -1;
    const QList<PodcastCategory> list = visible();
    for (int k = 0; k < list.size(); ++k) {
        if (list.at(k).genreId == draggedId)
            from = k;
        if (list.at(k).genreId == targetId)
            to = k;
    }
    // Both chips must be visible categories; a hidden genre is not found and nothing moves.
    if (from < 0 || to < 0)
        return false;
    // Indexes count categories only, without the Library chip: with A, B and C visible, dragging A
    // over C asks for a move from 0 to 2.
    return m_prefs->reorderVisible(from, to);
}

bool DiscoverNavEditController::hide(const QString &genreId)
{
    return m_prefs && m_prefs->hide(genreId);
}

bool DiscoverNavEditController::restore(const QString &genreId)
{
    return m_prefs && m_prefs->unhide(genreId);
}
