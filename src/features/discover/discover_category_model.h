#pragma once

#include "features/catalog/show_list_model.h"
#include "models/catalog_models.h"
#include "models/episode_detail_arguments.h"
#include "models/rss_episode.h"
#include "utils/translator.h"

#include <QAbstractListModel>
#include <QCoro/QCoroTask>
#include <QObject>
#include <QPointer>
#include <QtQml/qqmlregistration.h>

#include <functional>
#include <optional>

class Clock;
class DiscoverController;

// The picked episodes of a category page, as the cards draw them.
class DiscoverEpisodeListModel : public QAbstractListModel {
    Q_OBJECT
    QML_ELEMENT
    QML_UNCREATABLE("made by DiscoverCategoryModel")
    Q_PROPERTY(int count READ count NOTIFY countChanged)
public:
    enum Role {
        ShowIdRole = Qt::UserRole + 1,
        RssGuidRole,
        TitleRole,
        ShowTitleRole,
        CoverUrlRole,
        CefrLevelRole,
        MetaRole
    };
    struct Row {
        CategoryEpisodeItem item;
        QString meta; // "30 min · 2 d ago"
        bool operator==(const Row &o) const
        {
            return meta == o.meta && item.showId == o.item.showId && item.rssGuid == o.item.rssGuid
                && item.title == o.item.title && item.showTitle == o.item.showTitle
                && item.coverUrl == o.item.coverUrl && item.cefrLevel == o.item.cefrLevel;
        }
    };
    using QAbstractListModel::QAbstractListModel;
    int rowCount(const QModelIndex &parent = {}) const override;
    QVariant data(const QModelIndex &index, int role) const override;
    QHash<int, QByteArray> roleNames() const override;
    int count() const { return int(m_rows.size()); }
    const QList<Row> &rows() const { return m_rows; }
    // A row's roles by name (an empty map out of range).
    Q_INVOKABLE QVariantMap get(int row) const;
    void setRows(QList<Row> rows);

Q_SIGNALS:
    void countChanged();

private:
    QList<Row> m_rows;
};

// What a category page works with; the wiring fills it.
struct DiscoverCategoryServices {
    std::function<bool()> minorMode; // none: off
    // The show's cached feed (readRssFeedCache).
    std::function<QList<RssEpisode>(const QString &showId)> cachedEpisodes;
    std::function<void(const QString &showId)> openShow;
    // "/episode" in the Discover tab, from the list (fromMaster).
    std::function<void(const EpisodeDetailArguments &)> openEpisodePage;
    // AppNav::openEpisodePlayer with replaceStack: the tab shows the playing episode.
    std::function<void(
        const RssEpisode &, const QString &coverUrl, const QString &showId, const QString &showTitle)>
        play;
    const Clock *clock = nullptr; // none: the system clock
    Translator translate;
};

// One category page of the discover pager: the genre's picked episodes and chart as shown
// (explicit items left out in minor mode), which of the chart's states applies, the refresh,
// and what a row or a card opens.
class DiscoverCategoryModel : public QObject {
    Q_OBJECT
    QML_ELEMENT
    QML_UNCREATABLE("DiscoverScreens.createCategory makes it")
    Q_PROPERTY(QString genreId READ genreId CONSTANT)
    Q_PROPERTY(ShowListModel *chartRows READ chartRows CONSTANT)
    Q_PROPERTY(DiscoverEpisodeListModel *episodes READ episodes CONSTANT)
    // "loading", "error", "empty" or "rows".
    Q_PROPERTY(QString chartState READ chartState NOTIFY stateChanged)
    Q_PROPERTY(QString errorText READ errorText NOTIFY stateChanged)
    Q_PROPERTY(bool showEpisodes READ showEpisodes NOTIFY stateChanged)
    Q_PROPERTY(bool showChartTitle READ showChartTitle NOTIFY stateChanged)
    Q_PROPERTY(bool refreshing READ refreshing NOTIFY refreshingChanged)
public:
    DiscoverCategoryModel(DiscoverController *controller, QString genreId, DiscoverCategoryServices services,
        QObject *parent = nullptr);

    QString genreId() const { return m_genreId; }
    ShowListModel *chartRows() const { return m_chart; }
    DiscoverEpisodeListModel *episodes() const { return m_episodes; }
    QString chartState() const;
    QString errorText() const;
    bool showEpisodes() const { return m_episodes->count() > 0; }
    bool showChartTitle() const { return showEpisodes() && m_chart->count() > 0; }
    bool refreshing() const { return m_refreshing; }

    // Pull to refresh: both lists forced; `refreshing` until both have ended.
    Q_INVOKABLE void refresh();
    QCoro::Task<> refreshTask();
    // The error state's retry: the chart only.
    Q_INVOKABLE void retry();
    Q_INVOKABLE void openShow(int row) const;
    Q_INVOKABLE void openEpisode(int index) const;
    Q_INVOKABLE void playEpisode(int index) const;
    // The episode behind a card: the cached feed's record, else one built from the card when
    // it has an audio address, else none.
    std::optional<RssEpisode> resolveEpisode(const CategoryEpisodeItem &item) const;
    // Minor mode or the clock's day changed: rebuild what is shown.
    Q_INVOKABLE void refilter();

Q_SIGNALS:
    void stateChanged();
    void refreshingChanged();

private:
    bool hideExplicit() const;
    QString metaLine(const CategoryEpisodeItem &item) const;

    QPointer<DiscoverController> m_controller;
    QString m_genreId;
    DiscoverCategoryServices m_services;
    ShowListModel *m_chart;
    DiscoverEpisodeListModel *m_episodes;
    bool m_refreshing = false;
};
