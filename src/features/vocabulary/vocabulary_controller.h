#pragma once

#include "features/vocabulary/saved_words_source.h"
#include "models/vocab_models.h"

#include <QCoro/QCoroTask>
#include <QDateTime>
#include <QList>
#include <QPointer>
#include <QVariantList>
#include <QtQml/qqmlregistration.h>

#include <functional>
#include <memory>
#include <optional>

class PodcastVocabApi;

// The three learning groups, in the order the list endpoint sends them.
enum class VocabGroup { NewWord, Learning, Mastered };

namespace VocabGroups {
// Exactly "mastered" or "learning" (case-sensitive, after trimming); anything else is new.
VocabGroup of(const PodcastVocabItem &item);
// "newWord", "learning", "mastered": the names in the screens' element keys.
QString name(VocabGroup group);
std::optional<VocabGroup> fromInt(int value); // -1 and anything out of range: none
} // namespace VocabGroups

using VocabItemPtr = std::shared_ptr<const PodcastVocabItem>;

namespace VocabDue {
// Words due on each of the 7 local days from `localNow`'s day; overdue words count for today,
// words 7 or more days away not at all. Days are calendar days, so a DST night counts as one.
QList<int> upcomingDueCounts(const QList<VocabItemPtr> &words, const QDateTime &localNow);
} // namespace VocabDue

// The user's saved words, the words due and the study activity: one shared copy for every
// vocabulary screen. Loads are single flight and belong to the session they started in: a
// sign-in, sign-out or user switch takes a new generation, so an answer of an older one writes
// nothing.
class VocabularyController : public SavedWordsSource {
    Q_OBJECT
    QML_ELEMENT
    QML_UNCREATABLE("VocabularyScreens.controller() makes it")
    Q_PROPERTY(bool isLoading READ loading NOTIFY changed)
    Q_PROPERTY(bool hasLoaded READ loaded NOTIFY changed)
    Q_PROPERTY(QString errorText READ error NOTIFY changed)
    Q_PROPERTY(int newCount READ newCount NOTIFY changed)
    Q_PROPERTY(int learningCount READ learningCount NOTIFY changed)
    Q_PROPERTY(int masteredCount READ masteredCount NOTIFY changed)
    Q_PROPERTY(int totalCount READ totalCount NOTIFY changed)
    Q_PROPERTY(int dueCount READ dueCount NOTIFY changed)
    Q_PROPERTY(int currentStreak READ currentStreak NOTIFY changed)
    Q_PROPERTY(int longestStreak READ longestStreak NOTIFY changed)
    Q_PROPERTY(int activeDays READ activeDays NOTIFY changed)
    // -1: all words; else a VocabGroup.
    Q_PROPERTY(int groupFilter READ groupFilterValue WRITE setGroupFilterValue NOTIFY groupFilterChanged)
public:
    struct Services {
        PodcastVocabApi *api = nullptr;
        std::function<std::optional<QString>()> nativeLanguage; // none: no language
        std::function<void(const QString &word)> onWordDeleted;
        // Loads run only while this answers true (none: always).
        std::function<bool()> signedIn;
        std::function<QDateTime()> localNow; // none: the system clock
        std::function<QString(const QString &key)> translate; // none: the key
    };

    explicit VocabularyController(Services services, QObject *parent = nullptr);

    // Told after every successful delete, with the word as stored.
    void setOnWordDeleted(std::function<void(const QString &word)> hook)
    {
        m_services.onWordDeleted = std::move(hook);
    }

    // Starts the first load.
    void onInit();
    void onClose();

    // Single flight: a call while a load of this session runs starts nothing.
    Q_INVOKABLE void load() override;
    // The same as a task: it ends with the load it started (at once when one was running).
    QCoro::Task<> loadTask();
    // Sign-in, sign-out, token refresh, profile update: empty the lists and load anew.
    void onSessionChanged();

    const QList<VocabItemPtr> &allWords() const { return m_all; }
    const QList<VocabItemPtr> &wordsFor(std::optional<VocabGroup> group) const;
    int newCount() const { return int(m_new.size()); }
    int learningCount() const { return int(m_learning.size()); }
    int masteredCount() const { return int(m_mastered.size()); }
    int totalCount() const { return newCount() + learningCount() + masteredCount(); }
    int dueCount() const { return m_dueCount; }
    const VocabActivity &activity() const { return m_activity; }
    int currentStreak() const { return int(m_activity.currentStreak); }
    int longestStreak() const { return int(m_activity.longestStreak); }
    int activeDays() const { return int(m_activity.activeDays); }
    quint64 generation() const { return m_generation; }
    QDateTime localNow() const;

    std::optional<VocabGroup> groupFilter() const { return m_groupFilter; }
    void setGroupFilter(std::optional<VocabGroup> group);
    int groupFilterValue() const { return m_groupFilter ? int(*m_groupFilter) : -1; }
    void setGroupFilterValue(int value) { setGroupFilter(VocabGroups::fromInt(value)); }

    // True when the server deleted the word; the very item leaves the lists.
    QCoro::Task<bool> deleteWord(VocabItemPtr item);
    // The first word with that id, deleted as above.
    Q_INVOKABLE void deleteById(const QString &id);
    // Drops every word with this id from the lists; no server call.
    Q_INVOKABLE void removeById(const QString &id);
    // A word the server has just saved: on top of all words and the new words.
    void insertAdded(const PodcastVocabItem &item);

    QList<int> upcomingDueCounts(const QDateTime &localNow) const;
    // The review schedule of the 7 days from now: [{day, weekday (1 Monday..7), count, today}].
    Q_INVOKABLE QVariantList scheduleDays() const;

    // SavedWordsSource
    QList<PodcastVocabItem> newItems() const override;
    QList<PodcastVocabItem> learningItems() const override;
    QList<PodcastVocabItem> masteredItems() const override;
    bool loading() const override { return m_loading; }
    bool loaded() const override { return m_hasLoaded; }
    QString error() const override { return m_errorText.value_or(QString()); }

Q_SIGNALS:
    void groupFilterChanged();
    // The lists changed (not only the counts): models over them reset.
    void listsChanged();

private:
    QCoro::Task<> runLoad(quint64 generation);
    QCoro::Task<> loadActivity(quint64 generation);
    void regroup(QList<VocabItemPtr> items);
    void resetLists();
    void notify(bool lists);
    QString tr(const QString &key) const;

    Services m_services;
    QList<VocabItemPtr> m_all;
    QList<VocabItemPtr> m_new;
    QList<VocabItemPtr> m_learning;
    QList<VocabItemPtr> m_mastered;
    std::optional<VocabGroup> m_groupFilter;
    int m_dueCount = 0;
    VocabActivity m_activity;
    bool m_loading = false;
    std::optional<QString> m_errorText;
    bool m_hasLoaded = false;
    quint64 m_generation = 0;
    bool m_closed = false;
};
