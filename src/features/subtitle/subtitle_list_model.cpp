/*
 * Presents a SubtitleController's sentences as list rows and keeps the state of those rows in step
 * with playback. m_rows maps a row to its sentence index, so the two numbers must not be mixed up.
 * Changes to sentences or ad breaks rebuild the rows with a model reset, while playback signals go
 * through onFollowSignal, which moves the anchor row, updates the lingering one and reports the
 * affected span. While the list is hidden, playback just sets m_behind, and setShown then runs
 * catchUp once. Row actions become calls on the controller or on optional callbacks in the
 * dependencies.
 */
#include "subtitle_list_model.h"

#include "utils/player_labels.h"

#include <QClipboard>
#include <QGuiApplication>
#include <QMetaProperty>

#include <algorithm>
#include <utility>

using SubtitleListRules::RowState;

// Members are initialised in declaration order, so m_deps must be declared before m_controller and
// m_lingerTicker, which are read from it. A ticker passed in replaces the default timer.
SubtitleListModel::SubtitleListModel(Dependencies deps, QObject *parent)
    : QAbstractListModel(parent)
    , m_deps(std::move(deps))
    , m_controller(m_deps.controller)
    , m_selection(new SubtitleSelectionCoordinator(this))
    , m_lingerTicker(m_deps.lingerTicker ? std::move(m_deps.lingerTicker) : std::make_unique<QTimerTicker>())
{
    if (m_controller) {
        SubtitleController *c = m_controller;
        connect(c, &SubtitleController::sentencesChanged, this, &SubtitleListModel::rebuildRows);
        // The rebuild has to come first, because onFollowSignal looks up the anchor in m_rows. The
        // second call is what updates the linger and asks the view to scroll, which the reset
        // alone does not do.
        connect(c, &SubtitleController::adBreaksChanged, this, [this] {
            rebuildRows();
            onFollowSignal();
        });
        connect(c, &SubtitleController::currentIndexChanged, this, &SubtitleListModel::onFollowSignal);
        connect(c, &SubtitleController::currentAdBreakChanged, this, &SubtitleListModel::onFollowSignal);
        connect(c, &SubtitleController::autoFollowChanged, this, [this] {
            Q_EMIT autoFollowChanged();
            onFollowSignal();
        });
        // Word changes while hidden are merged into one signal, sent by catchUp.
        connect(c, &SubtitleController::currentWordIndexChanged, this, [this] {
            if (m_shown)
                Q_EMIT currentWordIndexChanged();
            else
                m_behind = true;
        });
        connect(c, &SubtitleController::loopChanged, this, &SubtitleListModel::loopChanged);
        // Time labels come from displayMs, so a new mapper changes them without changing the rows.
        // An empty list is skipped because the range would end at row -1.
        connect(c, &SubtitleController::mapperChanged, this, [this] {
            if (!m_rows.isEmpty())
                Q_EMIT dataChanged(index(0), index(int(m_rows.size()) - 1), { TimeLabelRole });
        });
        // The episode id arrives with the sentences.
        connect(c, &SubtitleController::sentencesChanged, this, &SubtitleListModel::episodeChanged);
        connect(c, &SubtitleController::sentencesChanged, this, &SubtitleListModel::ensureEpisodeNotes);
        // Starts from the sentence already playing, so that a first signal for the same sentence
        // is no change to updateLinger. During an ad break it stays empty.
        if (!c->currentAdBreak())
            m_lastCurrent = c->currentIndex();
    }
    // The source is known just as a QObject, so its property and notify signal are looked up by
    // name at run time. If either is absent, no connection is made and lookedUpWord() can still be
    // read.
    if (m_deps.lookedUpWordSource) {
        const QMetaObject *meta = m_deps.lookedUpWordSource->metaObject();
        const int index = meta->indexOfProperty("currentWord");
        if (index >= 0 && meta->property(index).hasNotifySignal()) {
            const QMetaMethod changed
                = metaObject()->method(metaObject()->indexOfSignal("lookedUpWordChanged()"));
            connect(m_deps.lookedUpWordSource, meta->property(index).notifySignal(), this, changed);
        }
    }
    if (m_deps.notes) {
        connect(m_deps.notes, &NoteController::episodeNotesChanged, this, [this](const QString &episodeId) {
            // An empty id stands for a change to the notes of any episode. The revision goes up
            // before the signal, so handlers see the new number.
            if (episodeId.isEmpty() || (m_controller && m_controller->episodeId() == episodeId)) {
                ++m_notesRevision;
                Q_EMIT notesChanged();
            }
        });
        // A user change forgets the notes: the new user's are loaded for the same episode.
        connect(m_deps.notes, &NoteController::cleared, this, &SubtitleListModel::ensureEpisodeNotes);
    }
    // The controller may already hold sentences, for which no signal would arrive, so the first
    // rows and notes are fetched here.
    rebuildRows();
    ensureEpisodeNotes();
}

SubtitleListModel::~SubtitleListModel() = default;

void SubtitleListModel::ensureEpisodeNotes()
{
    // A missing signedIn callback counts as signed in; one that returns false stops the load.
    if (!m_deps.notes || !hasEpisodeId() || (m_deps.signedIn && !m_deps.signedIn()))
        return;
    m_deps.notes->ensureEpisode(*m_controller->episodeId());
}

bool SubtitleListModel::isSentenceSaved(int sentenceIndex) const
{
    if (!m_deps.notes || !hasEpisodeId() || sentenceIndex < 0
        || sentenceIndex >= m_controller->sentences().size())
        return false;
    // Saved sentences are matched by episode and start time, not by index.
    return m_deps.notes->isSentenceSaved(
        *m_controller->episodeId(), m_controller->sentences()[sentenceIndex].startMs);
}

int SubtitleListModel::rowCount(const QModelIndex &parent) const
{
    // A flat list has no children, so a valid parent gets 0.
    return parent.isValid() ? 0 : int(m_rows.size());
}

RowState SubtitleListModel::stateOf(int row) const
{
    return SubtitleListRules::rowState(row, m_anchor, m_inBreak);
}

QVariant SubtitleListModel::data(const QModelIndex &index, int role) const
{
    if (!m_controller || !index.isValid() || index.row() >= m_rows.size())
        return {};
    const int i = m_rows[index.row()];
    const QList<Sentence> &sentences = m_controller->sentences();
    // Rows change when a signal arrives, so a row may briefly refer to a sentence that a shorter
    // list no longer has.
    if (i >= sentences.size())
        return {};
    const Sentence &s = sentences[i];
    const bool has = s.translation.has_value();
    switch (role) {
    case SentenceIndexRole:
        return i;
    case TextRole:
        return s.text;
    case TranslationRole:
        return s.translation.value_or(QString());
    case HasTranslationRole:
        return has;
    case TimeLabelRole:
        return PlayerLabels::formatClock(m_controller->displayMs(s));
    case RowStateRole:
        return int(stateOf(index.row()));
    case CurrentRole:
        return stateOf(index.row()) == RowState::Current;
    case LingeringRole:
        // The current row is excluded here, so a row is never both current and lingering, while
        // HasActionsRole covers either case.
        return stateOf(index.row()) != RowState::Current && m_lingerIndex == i;
    case HasActionsRole:
        return stateOf(index.row()) == RowState::Current || m_lingerIndex == i;
    case ShowTranscriptRole:
        return SubtitleListRules::showsTranscript(m_mode, has);
    case ShowTranslationRole:
        return SubtitleListRules::showsTranslation(m_mode, has);
    }
    return {};
}

QHash<int, QByteArray> SubtitleListModel::roleNames() const
{
    return {
        { SentenceIndexRole, "sentenceIndex" },
        { TextRole, "text" },
        { TranslationRole, "translation" },
        { HasTranslationRole, "hasTranslation" },
        { TimeLabelRole, "timeLabel" },
        { RowStateRole, "rowState" },
        { CurrentRole, "current" },
        { LingeringRole, "lingering" },
        { HasActionsRole, "hasActions" },
        { ShowTranscriptRole, "showTranscript" },
        { ShowTranslationRole, "showTranslation" },
    };
}

void SubtitleListModel::setMode(SubtitleDisplayMode mode)
{
    if (m_mode == mode)
        return;
    m_mode = mode;
    Q_EMIT modeChanged();
    // The mode decides which of the two texts a row shows and leaves the set of rows alone, so two
    // roles are refreshed without a reset.
    if (!m_rows.isEmpty())
        Q_EMIT dataChanged(
            index(0), index(int(m_rows.size()) - 1), { ShowTranscriptRole, ShowTranslationRole });
}

void SubtitleListModel::setWordLevel(bool on)
{
    if (m_wordLevel == on)
        return;
    m_wordLevel = on;
    Q_EMIT wordLevelChanged();
    // currentWordIndex() gives -1 while word level is off, so the switch can change its value
    // although playback has not moved.
    Q_EMIT currentWordIndexChanged();
}

void SubtitleListModel::setShown(bool shown)
{
    if (m_shown == shown)
        return;
    m_shown = shown;
    Q_EMIT shownChanged();
    // The flag is cleared as it is read, so showing the list again with nothing missed skips the
    // catch-up.
    if (m_shown && std::exchange(m_behind, false))
        catchUp();
}

void SubtitleListModel::catchUp()
{
    if (!m_controller)
        return;
    // What played while hidden is not a passed row to linger on: the rows take their states at
    // once and the view is asked to go to the current one.
    const std::optional<int> oldAnchor = m_anchor;
    const std::optional<qsizetype> oldLinger = m_lingerIndex;
    setAnchor(SubtitleListRules::anchorRow(
        m_rows, m_controller->currentIndex(), m_controller->currentAdBreak(), m_controller->adBreaks()));
    // Brings the comparison value up to date as well; otherwise the next playback signal would
    // treat the sentence from before hiding as the one just passed.
    m_lastCurrent = m_controller->currentAdBreak() ? std::nullopt : m_controller->currentIndex();
    m_lingerTicker->stop();
    m_lingerIndex.reset();
    refreshStates(oldAnchor, oldLinger);
    Q_EMIT currentWordIndexChanged();
    if (m_controller->autoFollow() && m_anchor)
        Q_EMIT followRequested(*m_anchor);
}

void SubtitleListModel::setProgrammaticScroll(bool on)
{
    if (m_programmaticScroll == on)
        return;
    m_programmaticScroll = on;
    Q_EMIT programmaticScrollChanged();
}

int SubtitleListModel::currentWordIndex() const
{
    if (!m_wordLevel || !m_controller)
        return -1;
    return m_controller->currentWordIndexOrMinus();
}

int SubtitleListModel::loopSentenceIndex() const
{
    if (!m_controller || !m_controller->loopSentenceIndex())
        return -1;
    return int(*m_controller->loopSentenceIndex());
}

QString SubtitleListModel::lookedUpWord() const
{
    if (!m_deps.lookedUpWordSource || !wordLookupEnabled())
        return {};
    return m_deps.lookedUpWordSource->property("currentWord").toString();
}

bool SubtitleListModel::hasEpisodeId() const
{
    return m_controller && m_controller->episodeId() && !m_controller->episodeId()->isEmpty();
}

void SubtitleListModel::rebuildRows()
{
    // Rows, anchor and break flag change together inside the reset, so the view does not read new
    // rows with old states.
    beginResetModel();
    if (m_controller)
        m_rows = SubtitleListRules::visibleRows(m_controller->sentenceCount(), m_controller->adBreaks());
    else
        m_rows.clear();
    m_anchor = m_controller ? SubtitleListRules::anchorRow(m_rows, m_controller->currentIndex(),
                   m_controller->currentAdBreak(), m_controller->adBreaks())
                            : std::nullopt;
    m_inBreak = m_controller && m_controller->currentAdBreak().has_value();
    endResetModel();
    Q_EMIT rowsChanged();
    // The reset has refreshed the rows, but a hidden list still owes the view its follow request
    // and word signal.
    if (!m_shown)
        m_behind = true;
}

void SubtitleListModel::setAnchor(std::optional<int> anchor)
{
    m_anchor = anchor;
    // rowState reads the anchor and this flag together, so both are updated in one place.
    m_inBreak = m_controller && m_controller->currentAdBreak().has_value();
}

void SubtitleListModel::refreshStates(std::optional<int> oldAnchor, std::optional<qsizetype> oldLinger)
{
    // Rows before both anchors stay played and rows after both stay upcoming, so only the span
    // between the old and the new anchor and the lingering rows change state. Without an anchor
    // every row is upcoming, so the span then reaches the top.
    if (!m_rows.isEmpty()) {
        // For example, when playback goes from row 4 to row 5 and row 4 starts to linger, rows 4
        // to 5 are reported; if row 2 stops lingering in the same step, the span widens to rows 2
        // to 5.
        int first = std::min(oldAnchor.value_or(0), m_anchor.value_or(0));
        int last = std::max(oldAnchor.value_or(0), m_anchor.value_or(0));
        for (const std::optional<qsizetype> &linger : { oldLinger, m_lingerIndex }) {
            // A lingering sentence without a row gives a negative position and does not widen the
            // span.
            const int row = linger ? rowOfSentence(int(*linger)) : -1;
            if (row >= 0) {
                first = std::min(first, row);
                last = std::max(last, row);
            }
        }
        const int end = int(m_rows.size()) - 1;
        first = std::clamp(first, 0, end);
        last = std::clamp(last, 0, end);
        Q_EMIT dataChanged(
            index(first), index(last), { RowStateRole, CurrentRole, LingeringRole, HasActionsRole });
    }
    Q_EMIT rowsChanged();
}

void SubtitleListModel::onFollowSignal()
{
    if (!m_controller)
        return;
    // A hidden list keeps its rows as they were drawn; it catches up when shown.
    if (!m_shown) {
        m_behind = true;
        return;
    }
    // The old values must be taken before setAnchor and updateLinger overwrite them, since
    // refreshStates needs both ends of the move.
    const std::optional<int> oldAnchor = m_anchor;
    const std::optional<qsizetype> oldLinger = m_lingerIndex;
    setAnchor(SubtitleListRules::anchorRow(
        m_rows, m_controller->currentIndex(), m_controller->currentAdBreak(), m_controller->adBreaks()));
    updateLinger();
    refreshStates(oldAnchor, oldLinger);
    if (m_shown && m_controller->autoFollow() && m_anchor)
        Q_EMIT followRequested(*m_anchor);
}

void SubtitleListModel::updateLinger()
{
    // During an ad break no sentence counts as current, so entering or leaving a break is a change
    // too.
    const std::optional<qsizetype> current
        = m_controller->currentAdBreak() ? std::nullopt : m_controller->currentIndex();
    // Several signals can arrive for one sentence, such as a switch of auto-follow; returning here
    // keeps them from restarting or ending the linger.
    if (current == m_lastCurrent)
        return;
    const std::optional<qsizetype> previous = std::exchange(m_lastCurrent, current);
    // On a step from sentence 7 to 8, previous is 7, and it becomes the lingering sentence if the
    // rule accepts the pair. Otherwise an earlier linger ends at once.
    if (SubtitleListRules::lingers(m_rows, previous, current)) {
        m_lingerIndex = previous;
        restartLinger();
    } else {
        m_lingerTicker->stop();
        m_lingerIndex.reset();
    }
}

void SubtitleListModel::clearLinger()
{
    m_lingerTicker->stop();
    if (!m_lingerIndex)
        return;
    const std::optional<qsizetype> oldLinger = std::exchange(m_lingerIndex, std::nullopt);
    // The anchor has not moved, so the same one serves as old and new, and the span stretches from
    // it to the row that stops lingering.
    refreshStates(m_anchor, oldLinger);
}

void SubtitleListModel::restartLinger()
{
    if (!m_lingerIndex)
        return;
    m_lingerTicker->start(SubtitleListRules::lingerMs, [this] {
        // Stopped on the first tick, so each start ends the linger once.
        m_lingerTicker->stop();
        // A hidden list keeps its lingering index as drawn; catchUp drops it when the list is
        // shown.
        if (m_shown)
            clearLinger();
        else
            m_behind = true;
    });
}

int SubtitleListModel::rowOfSentence(int sentenceIndex) const
{
    return SubtitleListRules::positionOf(m_rows, sentenceIndex);
}

bool SubtitleListModel::needsFollowScroll(
    bool anchorLaidOut, double leading, double trailing, bool lastLaidOut, double lastTrailing) const
{
    // The view passes no leading edge for the last row, so 0 fills that place.
    return SubtitleListRules::needsFollowScroll(
        { anchorLaidOut, leading, trailing }, { lastLaidOut, 0, lastTrailing });
}

void SubtitleListModel::handScrolled()
{
    // Scrolling done by the app itself must not count as the user's, or following the current row
    // would switch itself off.
    if (!m_programmaticScroll && m_controller)
        m_controller->pauseAutoFollow();
}

void SubtitleListModel::tapRow(int row)
{
    // The selection is asked first, so a tap that it claims does not also seek.
    if (m_selection->consumeTap())
        return;
    if (m_controller && row >= 0 && row < m_rows.size())
        m_controller->seekToSentence(m_rows[row]);
}

void SubtitleListModel::toggleLoop()
{
    if (m_controller)
        m_controller->toggleSentenceLoop();
}

bool SubtitleListModel::copySentence(int sentenceIndex)
{
    if (!m_controller || sentenceIndex < 0 || sentenceIndex >= m_controller->sentenceCount())
        return false;
    // The display mode is passed along because it has a part in what text is copied. A copy
    // callback, when set, takes the place of the system clipboard.
    const QString text = SubtitleListRules::copyText(m_controller->sentences()[sentenceIndex], m_mode);
    if (m_deps.copyToClipboard)
        m_deps.copyToClipboard(text);
    else if (auto *clipboard = QGuiApplication::clipboard())
        clipboard->setText(text);
    Q_EMIT copied();
    return true;
}

std::optional<ExplainSubject> SubtitleListModel::subjectFor(
    qsizetype index, ExplainTarget target, const QString &text) const
{
    if (!m_controller)
        return std::nullopt;
    // An empty result makes the explain and note actions do nothing.
    return SubtitleListRules::explainSubjectFor(
        m_controller->sentences(), m_rows, m_controller->episodeId(), index, target, text);
}

void SubtitleListModel::explainSentence(QObject *context, int sentenceIndex)
{
    if (!m_deps.showExplainSheet)
        return;
    if (auto subject = subjectFor(sentenceIndex, ExplainTarget::Sentence))
        m_deps.showExplainSheet(context, *subject);
}

void SubtitleListModel::explainSelection(QObject *context, int sentenceIndex, const QString &text)
{
    if (!m_deps.showExplainSheet)
        return;
    if (auto subject = subjectFor(sentenceIndex, ExplainTarget::Selection, text))
        m_deps.showExplainSheet(context, *subject);
}

void SubtitleListModel::saveNote(QObject *context, int sentenceIndex)
{
    if (!m_deps.saveNote)
        return;
    if (auto subject = subjectFor(sentenceIndex, ExplainTarget::Sentence))
        m_deps.saveNote(context, *subject);
}

void SubtitleListModel::lookupWord(
    QObject *context, int sentenceIndex, const QString &word, QPointF windowPos)
{
    // As in tapRow, a tap claimed by the selection goes no further.
    if (m_selection->consumeTap())
        return;
    if (!m_deps.showDictionaryLookup || !m_controller || sentenceIndex < 0
        || sentenceIndex >= m_controller->sentenceCount())
        return;
    DictionaryLookupRequest request;
    request.episodeId = m_controller->episodeId();
    request.sentence = m_controller->sentences()[sentenceIndex];
    request.word = word;
    request.anchor = windowPos;
    // The explain action is offered when there is a sheet to open and a subject for the word. Its
    // callback owns copies of both and a guarded pointer to the context, so it can run later
    // without using this model.
    if (m_deps.showExplainSheet) {
        if (auto subject = subjectFor(sentenceIndex, ExplainTarget::Word, word)) {
            QPointer<QObject> ctx(context);
            request.onExplain = [show = m_deps.showExplainSheet, ctx, s = *subject] { show(ctx, s); };
        }
    }
    m_deps.showDictionaryLookup(context, std::move(request));
}

void SubtitleListModel::requestCorrection(int sentenceIndex, bool original, const QString &selectedText)
{
    if (!original && !canCorrectTranslation())
        return;
    correctAfterLogin(sentenceIndex, original, selectedText.trimmed());
}

// The text is taken by value because a reference could dangle once the coroutine is suspended at
// the login.
QCoro::Task<> SubtitleListModel::correctAfterLogin(int sentenceIndex, bool original, QString text)
{
    QPointer<SubtitleListModel> self(this);
    if (m_deps.requireLogin) {
        // A coroutine lambda reads its captures from the callable itself, so this copy in the
        // frame keeps them alive if the model is destroyed during the login.
        auto login = m_deps.requireLogin;
        const bool ok = co_await login();
        if (!ok || !self)
            co_return;
    }
    // Checked after the login, since the sentences may have changed while it was open.
    if (!m_controller || sentenceIndex < 0 || sentenceIndex >= m_controller->sentenceCount())
        co_return;
    Q_EMIT correctionRequested(sentenceIndex, original, text);
}
