#pragma once

#include "features/dictionary/dictionary_presenter.h"
#include "features/notes/note_controller.h"
#include "features/subtitle/subtitle_list_rules.h"
#include "features/subtitle/subtitle_selection_coordinator.h"
#include "models/explain_subject.h"
#include "services/subtitle/subtitle_controller.h"
#include "utils/ticker.h"

#include <QAbstractListModel>
#include <QPointer>
#include <QtQml/qqmlregistration.h>

#include <functional>
#include <memory>

// The rows of the subtitle list over the subtitle controller: the sentences outside ad
// breaks, each with its state (played, current, upcoming), its time label and the lines the
// display mode shows. It decides when the view should follow playback (the view reports where
// the anchor row lies and animates), keeps the passed row's actions for 2.5 s, pauses
// auto-follow on a hand scroll, and runs the row actions and word taps.
class SubtitleListModel : public QAbstractListModel {
    Q_OBJECT
    QML_ELEMENT
    QML_UNCREATABLE("made by SubtitleScreens.createList")
    Q_PROPERTY(SubtitleController *controller READ controller CONSTANT)
    Q_PROPERTY(SubtitleSelectionCoordinator *selection READ selection CONSTANT)
    // A SubtitleDisplayMode.
    Q_PROPERTY(int mode READ modeValue WRITE setModeValue NOTIFY modeChanged)
    Q_PROPERTY(bool wordLevel READ wordLevel WRITE setWordLevel NOTIFY wordLevelChanged)
    // While false the rows hold still (no state, word or linger change reaches the view and no
    // follow is asked for); on becoming true they catch up with playback at once.
    Q_PROPERTY(bool shown READ shown WRITE setShown NOTIFY shownChanged)
    Q_PROPERTY(int anchorRow READ anchorRowOrMinus NOTIFY rowsChanged)
    Q_PROPERTY(int initialRow READ initialRow NOTIFY rowsChanged)
    Q_PROPERTY(int lingerIndex READ lingerIndexOrMinus NOTIFY rowsChanged)
    Q_PROPERTY(bool autoFollow READ autoFollow NOTIFY autoFollowChanged)
    Q_PROPERTY(bool programmaticScroll READ programmaticScroll WRITE setProgrammaticScroll NOTIFY
            programmaticScrollChanged)
    // The current word of the current row; -1 with word-level highlighting off.
    Q_PROPERTY(int currentWordIndex READ currentWordIndex NOTIFY currentWordIndexChanged)
    Q_PROPERTY(int loopSentenceIndex READ loopSentenceIndex NOTIFY loopChanged)
    Q_PROPERTY(bool wordLookupEnabled READ wordLookupEnabled CONSTANT)
    Q_PROPERTY(QString lookedUpWord READ lookedUpWord NOTIFY lookedUpWordChanged)
    Q_PROPERTY(bool explainAvailable READ explainAvailable NOTIFY episodeChanged)
    Q_PROPERTY(bool noteAvailable READ noteAvailable NOTIFY episodeChanged)
    Q_PROPERTY(bool canCorrectTranslation READ canCorrectTranslation NOTIFY rowsChanged)
    // Advances whenever the episode's saved notes change (the row's saved mark reads it).
    Q_PROPERTY(int notesRevision READ notesRevision NOTIFY notesChanged)

public:
    enum Role {
        SentenceIndexRole = Qt::UserRole + 1,
        TextRole,
        TranslationRole,
        HasTranslationRole,
        TimeLabelRole,
        RowStateRole, // 0 played, 1 current, 2 upcoming
        CurrentRole,
        LingeringRole,
        HasActionsRole,
        ShowTranscriptRole,
        ShowTranslationRole,
    };
    Q_ENUM(Role)

    struct Dependencies {
        SubtitleController *controller = nullptr;
        // The dictionary card with the word, its sentence and the tap position; none: words
        // are not tappable.
        std::function<void(QObject *context, DictionaryLookupRequest request)> showDictionaryLookup;
        QObject *lookedUpWordSource = nullptr; // an object with a `currentWord` text property
        // The explanation sheet; none: no explain actions.
        std::function<void(QObject *context, ExplainSubject subject)> showExplainSheet;
        // Saving a sentence as a note; none: no note action.
        std::function<void(QObject *context, ExplainSubject subject)> saveNote;
        // The saved marks and their preload; none: no line shows as saved.
        NoteController *notes = nullptr;
        std::function<bool()> signedIn; // none: signed in
        std::function<QCoro::Task<bool>()> requireLogin; // none: let through
        std::function<void(const QString &)> copyToClipboard; // none: the system clipboard
        std::unique_ptr<Ticker> lingerTicker; // none: a QTimer
    };

    explicit SubtitleListModel(Dependencies deps, QObject *parent = nullptr);
    ~SubtitleListModel() override;

    int rowCount(const QModelIndex &parent = {}) const override;
    QVariant data(const QModelIndex &index, int role) const override;
    QHash<int, QByteArray> roleNames() const override;

    SubtitleController *controller() const { return m_controller; }
    SubtitleSelectionCoordinator *selection() const { return m_selection; }
    SubtitleDisplayMode mode() const { return m_mode; }
    void setMode(SubtitleDisplayMode mode);
    int modeValue() const { return int(m_mode); }
    void setModeValue(int mode) { setMode(SubtitleDisplayMode(mode)); }
    bool wordLevel() const { return m_wordLevel; }
    void setWordLevel(bool on);
    bool shown() const { return m_shown; }
    void setShown(bool shown);
    const QList<int> &visibleRows() const { return m_rows; }
    std::optional<int> anchorRow() const { return m_anchor; }
    int anchorRowOrMinus() const { return m_anchor.value_or(-1); }
    int initialRow() const { return SubtitleListRules::initialRow(m_anchor, int(m_rows.size())); }
    std::optional<qsizetype> lingerIndex() const { return m_lingerIndex; }
    int lingerIndexOrMinus() const { return m_lingerIndex ? int(*m_lingerIndex) : -1; }
    bool autoFollow() const { return m_controller && m_controller->autoFollow(); }
    bool programmaticScroll() const { return m_programmaticScroll; }
    void setProgrammaticScroll(bool on);
    int currentWordIndex() const;
    int loopSentenceIndex() const;
    bool wordLookupEnabled() const { return bool(m_deps.showDictionaryLookup); }
    QString lookedUpWord() const;
    bool explainAvailable() const { return bool(m_deps.showExplainSheet) && hasEpisodeId(); }
    bool noteAvailable() const { return bool(m_deps.saveNote) && hasEpisodeId(); }
    bool canCorrectTranslation() const { return m_controller && m_controller->canCorrect(false); }
    SubtitleListRules::RowState stateOf(int row) const;

    // Row position of a sentence, -1 when hidden in an ad break.
    Q_INVOKABLE int rowOfSentence(int sentenceIndex) const;
    // Whether the anchor row needs a follow scroll, from where the view laid it out.
    Q_INVOKABLE bool needsFollowScroll(
        bool anchorLaidOut, double leading, double trailing, bool lastLaidOut, double lastTrailing) const;
    // A scroll movement the listener made (drag, flick or wheel): pauses auto-follow unless a
    // follow scroll of this list is running.
    Q_INVOKABLE void handScrolled();
    // The seek band and the translation: seeks unless the tap only closes a selection.
    Q_INVOKABLE void tapRow(int row);
    Q_INVOKABLE void restartLinger();
    Q_INVOKABLE void toggleLoop();
    // Copies the sentence's shown lines; false when the index is out of range.
    Q_INVOKABLE bool copySentence(int sentenceIndex);
    Q_INVOKABLE void explainSentence(QObject *context, int sentenceIndex);
    Q_INVOKABLE void explainSelection(QObject *context, int sentenceIndex, const QString &text);
    Q_INVOKABLE void saveNote(QObject *context, int sentenceIndex);
    // The sentence is saved as a plain note of this episode.
    Q_INVOKABLE bool isSentenceSaved(int sentenceIndex) const;
    int notesRevision() const { return m_notesRevision; }
    // Loads the episode's notes once (signed in, with an episode id), so the saved mark is known.
    void ensureEpisodeNotes();
    // A tapped word (or a looked-up selection, with the menu's anchor) in window coordinates.
    Q_INVOKABLE void lookupWord(QObject *context, int sentenceIndex, const QString &word, QPointF windowPos);
    // "Correct": after the sign-in check, correctionRequested with the trimmed selection.
    Q_INVOKABLE void requestCorrection(int sentenceIndex, bool original, const QString &selectedText);

    std::optional<ExplainSubject> subjectFor(
        qsizetype index, ExplainTarget target, const QString &text = {}) const;

Q_SIGNALS:
    void modeChanged();
    void wordLevelChanged();
    void shownChanged();
    void rowsChanged();
    void autoFollowChanged();
    void programmaticScrollChanged();
    void currentWordIndexChanged();
    void loopChanged();
    void lookedUpWordChanged();
    void episodeChanged();
    // After the linger update of a follow signal, while shown, following and anchored.
    void followRequested(int row);
    void correctionRequested(int sentenceIndex, bool original, const QString &text);
    void copied();
    void notesChanged();

private:
    bool hasEpisodeId() const;
    void rebuildRows();
    void onFollowSignal();
    void updateLinger();
    // After being hidden: the rows, the word and the follow as playback stands now.
    void catchUp();
    void clearLinger();
    // dataChanged for the rows whose state may differ from `oldAnchor` and `oldLinger`.
    void refreshStates(std::optional<int> oldAnchor, std::optional<qsizetype> oldLinger);
    void setAnchor(std::optional<int> anchor);
    QCoro::Task<> correctAfterLogin(int sentenceIndex, bool original, QString text);

    Dependencies m_deps;
    QPointer<SubtitleController> m_controller;
    SubtitleSelectionCoordinator *m_selection;
    std::unique_ptr<Ticker> m_lingerTicker;
    SubtitleDisplayMode m_mode = SubtitleDisplayMode::Bilingual;
    bool m_wordLevel = true;
    bool m_shown = true;
    bool m_behind = false; // playback moved while hidden
    bool m_programmaticScroll = false;
    QList<int> m_rows;
    std::optional<int> m_anchor;
    bool m_inBreak = false; // with the anchor: the rows' states as last announced
    std::optional<qsizetype> m_lastCurrent;
    std::optional<qsizetype> m_lingerIndex;
    int m_notesRevision = 0;
};
