#pragma once

#include "features/search/search_field_controller.h"
#include "features/show_detail/show_detail_controller.h"
#include "features/show_detail/show_episode_model.h"
#include "models/rss_episode.h"
#include "utils/episode_search.h"

#include <QAbstractListModel>
#include <QCoro/QCoroTask>
#include <QFuture>
#include <QHash>
#include <QPointer>
#include <QVariantList>

#include <functional>
#include <optional>

// One hit of an in-show search; no snippet when only the title matched.
struct EpisodeSearchHit {
    RssEpisode episode;
    std::optional<QString> snippet;
};

// The page's rows of the hits, in the show page's row shape plus the marked title and snippet.
// Those are made when a row is drawn, so a keystroke that finds thousands of episodes only pays
// for the rows on screen.
class EpisodeSearchHitModel : public QAbstractListModel {
    Q_OBJECT
    QML_ELEMENT
    QML_UNCREATABLE("the in-show search owns it")
public:
    // The episode roles are the show page's rows' own, so the rows read both models alike.
    enum Role {
        GuidRole = ShowEpisodeModel::GuidRole,
        TitleRole = ShowEpisodeModel::TitleRole,
        PublishedAtRole = ShowEpisodeModel::PublishedAtRole,
        DurationMsRole = ShowEpisodeModel::DurationMsRole,
        AudioUrlRole = ShowEpisodeModel::AudioUrlRole,
        ImageUrlRole = ShowEpisodeModel::ImageUrlRole, // the episode's image, else the show's cover
        ExplicitRole = ShowEpisodeModel::ExplicitRole,
        TakenDownRole = ShowEpisodeModel::TakenDownRole, // shown to managers only
        EpisodeImageUrlRole = ShowEpisodeModel::EpisodeImageUrlRole, // "" when it has none
        TitleHtmlRole,
        SnippetHtmlRole, // "" when only the title matched
    };
    using QAbstractListModel::QAbstractListModel;

    // An episode that matched, with its search text: the snippet is cut when the row is drawn.
    struct Match {
        RssEpisode episode;
        QString searchText;
    };
    void setMatches(QList<Match> matches, std::optional<QRegularExpression> pattern, QString color,
        QString showCover, ShowEpisodeModel::TakenDown takenDown);
    int rowCount(const QModelIndex &parent = {}) const override;
    QVariant data(const QModelIndex &index, int role) const override;
    QHash<int, QByteArray> roleNames() const override;
    // A row as a map of its role names (tests, tools).
    Q_INVOKABLE QVariantMap rowAt(int row) const;

private:
    QList<Match> m_hits;
    std::optional<QRegularExpression> m_pattern;
    QString m_color;
    QString m_showCover;
    ShowEpisodeModel::TakenDown m_takenDown;
};

// The search through one show page's episodes, by title and shownote words, entirely on the
// client. Plain search texts of the shownotes are made once per guid and description in a
// background worker; passes run one after another, and changes that arrive during one ask for
// exactly one more pass.
class ShowEpisodeSearchController : public SearchFieldController {
    Q_OBJECT
    QML_ELEMENT
    QML_UNCREATABLE("ShowEpisodeSearchController.of makes it")
    Q_PROPERTY(QString activeQuery READ activeQuery NOTIFY activeQueryChanged)
    Q_PROPERTY(bool preparing READ preparing NOTIFY preparingChanged)
    Q_PROPERTY(int notesRevision READ notesRevision NOTIFY notesRevisionChanged)
    Q_PROPERTY(EpisodeSearchHitModel *hitRows READ hitRows CONSTANT)
    Q_PROPERTY(int hitCount READ hitCount NOTIFY hitsChanged)
    Q_PROPERTY(QString body READ body NOTIFY hitsChanged)
    Q_PROPERTY(QString highlightColor READ highlightColor WRITE setHighlightColor NOTIFY hitsChanged)
    Q_PROPERTY(ShowDetailController *show READ showController CONSTANT)
public:
    // What every search controller reads besides its show page: minor mode and its changes.
    struct Environment {
        std::function<bool()> minorMode;
        // Calls `onChange` (in the context of `receiver`) whenever minor mode changes.
        std::function<void(QObject *receiver, std::function<void()> onChange)> watchMinorMode;
        // Shownote HTML to search texts off the UI thread; none: Shownote::shownoteSearchTexts
        // in a QtConcurrent worker.
        std::function<QFuture<QStringList>(QStringList htmls)> prepareTexts;
    };
    // Set by the wiring once; controllers made later read it.
    static void setEnvironment(Environment environment);

    // The search controller of a show page, made on first use. It is a child of the show page
    // controller and goes with it.
    static ShowEpisodeSearchController *of(ShowDetailController *show);
    // Disposes the show page's search controller; a later `of` makes a fresh one.
    static void release(ShowDetailController *show);
    // The one already made, or null.
    static ShowEpisodeSearchController *existing(const ShowDetailController *show);

    ~ShowEpisodeSearchController() override;

    QString query() const override { return m_query; }
    void onQueryChanged(const QString &text, bool isComposing = false) override;
    void submit() override;
    void clearQuery() override;
    // Sets activeQuery to query and gives it.
    QString submitQuery();

    QString activeQuery() const { return m_activeQuery; }
    bool preparing() const { return m_preparing; }
    int notesRevision() const { return m_notesRevision; }
    ShowDetailController *showController() const { return m_show; }
    std::optional<QRegularExpression> highlightPattern() const;
    // The hits of activeQuery in the show page's display order.
    QList<EpisodeSearchHit> hits() const;
    // The same without their snippets (the page's rows cut them when drawn).
    QList<EpisodeSearchHitModel::Match> matches() const;
    // The stored search text of an episode ("" before it is prepared).
    QString searchTextOf(const QString &guid) const { return m_searchTexts.value(guid).second; }
    bool disposed() const { return m_disposed; }

    // For the page: the rows of the current hits, their count, and what to show: "nothing",
    // "loading", "empty" or "results".
    EpisodeSearchHitModel *hitRows() const { return m_rows; }
    int hitCount() const { return m_rows->rowCount(); }
    QString body() const;
    QString highlightColor() const { return m_highlightColor; }
    void setHighlightColor(const QString &color);

    // Brings the search texts up to date with the show page's episodes (see the class comment).
    QCoro::Task<> prepareNotes();

Q_SIGNALS:
    void activeQueryChanged();
    void preparingChanged();
    void notesRevisionChanged();
    void hitsChanged();

private:
    explicit ShowEpisodeSearchController(ShowDetailController *show);
    void dispose();
    void setActiveQuery(const QString &text);
    void setPreparing(bool on);
    void refreshHits();

    QPointer<ShowDetailController> m_show;
    QString m_query;
    QString m_activeQuery;
    bool m_preparing = false;
    int m_notesRevision = 0;
    // guid -> (the description that was prepared, its search text)
    QHash<QString, std::pair<QString, QString>> m_searchTexts;
    bool m_running = false;
    bool m_askedAgain = false;
    bool m_disposed = false;
    QList<QMetaObject::Connection> m_listeners;
    EpisodeSearchHitModel *m_rows;
    QString m_highlightColor = QStringLiteral("#ff6f61");
};
