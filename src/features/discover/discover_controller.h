#pragma once

#include "models/catalog_models.h"
#include "utils/translator.h"

#include <QCoro/QCoroTask>
#include <QHash>
#include <QList>
#include <QObject>
#include <QPointer>
#include <QString>
#include <QVariantList>
#include <QtQml/qqmlregistration.h>

#include <functional>
#include <optional>

class DevModeService;
class DiscoverNavPrefsService;
class LanguageSettingsService;
class NetStateService;

// One genre's chart of shows, as the last load left it.
class DiscoverChartSection : public QObject {
    Q_OBJECT
    QML_ELEMENT
    QML_UNCREATABLE("DiscoverController makes the sections")
    Q_PROPERTY(bool loading READ loading NOTIFY changed)
    Q_PROPERTY(QString error READ errorText NOTIFY changed)
    Q_PROPERTY(int count READ count NOTIFY changed)
public:
    using QObject::QObject;
    bool loading() const { return m_loading; }
    // The translated error of the last failed load; cleared when a load starts.
    std::optional<QString> error() const { return m_error; }
    QString errorText() const { return m_error.value_or(QString()); }
    const QList<ChartItem> &items() const { return m_items; }
    int count() const { return int(m_items.size()); }
    // A load succeeded and nothing invalidated it since.
    bool loaded() const { return m_loaded; }

Q_SIGNALS:
    void changed();

private:
    friend class DiscoverController;
    bool m_loading = false;
    std::optional<QString> m_error;
    QList<ChartItem> m_items;
    bool m_loaded = false;
};

// One genre's picked episodes.
class DiscoverEpisodeSection : public QObject {
    Q_OBJECT
    QML_ELEMENT
    QML_UNCREATABLE("DiscoverController makes the sections")
    Q_PROPERTY(bool loading READ loading NOTIFY changed)
    Q_PROPERTY(int count READ count NOTIFY changed)
public:
    using QObject::QObject;
    bool loading() const { return m_loading; }
    const QList<CategoryEpisodeItem> &items() const { return m_items; }
    int count() const { return int(m_items.size()); }
    bool loaded() const { return m_loaded; }

Q_SIGNALS:
    void changed();

private:
    friend class DiscoverController;
    bool m_loading = false;
    QList<CategoryEpisodeItem> m_items;
    bool m_loaded = false;
};

// What the discover controller works with; the wiring fills it.
struct DiscoverServices {
    using ChartCall = std::function<QCoro::Task<QList<ChartItem>>(
        QString genreId, std::optional<QString> nativeLang, QString storefront)>;
    using EpisodesCall = std::function<QCoro::Task<QList<CategoryEpisodeItem>>(
        QString genreId, std::optional<QString> nativeLang, QString storefront)>;
    ChartCall listChart; // PodcastApi::listChart
    EpisodesCall listCategoryEpisodes; // PodcastApi::listCategoryEpisodes
    DiscoverNavPrefsService *prefs = nullptr;
    DevModeService *devMode = nullptr; // none: storefront "us"
    LanguageSettingsService *language = nullptr; // none: no native_lang sent
    NetStateService *netState = nullptr;
    Translator translate;
};

// The state behind the discover tab: the selected top tab (0 is the Library, i >= 1 the
// visible category i - 1) and, per genre, its chart and picked episodes. Each genre loads
// when its tab is first selected, and again on a forced refresh, after a failure, or after
// an invalidation (network state, native language, chart storefront). One request per
// section at a time: a request asked for while one runs is dropped.
class DiscoverController : public QObject {
    Q_OBJECT
    QML_ELEMENT
    QML_UNCREATABLE("DiscoverScreens.controller() makes it")
    Q_PROPERTY(int selectedTab READ selectedTab NOTIFY selectedTabChanged)
    // The tab strip: [{index, label, genreId}], the Library first; follows the preferences.
    Q_PROPERTY(QVariantList tabs READ tabs NOTIFY tabsChanged)
public:
    explicit DiscoverController(DiscoverServices services, QObject *parent = nullptr);
    ~DiscoverController() override;

    // Loads the selected tab and starts following the network state and native language.
    void onInit();
    void onClose();

    int selectedTab() const { return m_selectedTab; }
    QList<PodcastCategory> categories() const;
    std::optional<QString> genreIdForTab(int tab) const;
    // The genre of a tab, "" for the Library tab and past the end.
    Q_INVOKABLE QString genreOf(int tab) const { return genreIdForTab(tab).value_or(QString()); }

    Q_INVOKABLE DiscoverChartSection *sectionFor(const QString &genreId);
    Q_INVOKABLE DiscoverEpisodeSection *episodeSectionFor(const QString &genreId);

    // Never fail towards the caller; complete when the load, if any, has ended.
    QCoro::Task<> loadChart(QString genreId, bool force = false);
    QCoro::Task<> loadCategoryEpisodes(QString genreId, bool force = false);

    Q_INVOKABLE void selectTab(int tab);
    Q_INVOKABLE void syncTabAfterPrefsChange(int tab);
    Q_INVOKABLE void invalidateCharts();
    QVariantList tabs() const;
    // The tab to show after the editor closed: 0 when the Library was shown (no genre), else
    // the remembered genre's new tab, or 1 when it is hidden now.
    int tabAfterEdit(const std::optional<QString> &rememberedGenre) const;
    // The editor closed: selects tabAfterEdit (loading it) and tells the page (navEditClosed).
    void editorClosed(const std::optional<QString> &rememberedGenre);
    // The language changed: the labels follow.
    void refreshLabels() { Q_EMIT tabsChanged(); }
    // The request arguments in force.
    QString storefront() const;
    std::optional<QString> nativeLang() const;

Q_SIGNALS:
    void selectedTabChanged();
    void tabsChanged();
    void navEditClosed(int tab);

private:
    void ensureLoadedForTab(int tab);

    DiscoverServices m_services;
    int m_selectedTab = 1;
    QHash<QString, DiscoverChartSection *> m_charts;
    QHash<QString, DiscoverEpisodeSection *> m_episodes;
    QList<QMetaObject::Connection> m_workers;
};
