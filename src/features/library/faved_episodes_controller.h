#pragma once

#include "features/library/library_rows_model.h"
#include "features/library/mine_timeline_controller.h"

#include <QObject>
#include <QtQml/qqmlregistration.h>

// The signed-in user's saved episodes, most recently saved first, and their rows.
class FavedEpisodesController : public QObject {
    Q_OBJECT
    QML_ELEMENT
    QML_UNCREATABLE("Library.faved")
    Q_PROPERTY(bool isLoading READ isLoading NOTIFY isLoadingChanged)
    Q_PROPERTY(QString errorText READ errorTextOrEmpty NOTIFY errorTextChanged)
    Q_PROPERTY(bool hideExplicit READ hideExplicit WRITE setHideExplicit NOTIFY hideExplicitChanged)
    Q_PROPERTY(LibraryRowsModel *rows READ rows CONSTANT)
    Q_PROPERTY(int viewState READ viewState NOTIFY viewStateChanged)
    Q_PROPERTY(bool refreshing READ refreshing NOTIFY refreshingChanged)
public:
    enum ViewState { List, Loading, Empty, Error };
    Q_ENUM(ViewState)

    explicit FavedEpisodesController(LibraryServices services, QObject *parent = nullptr);

    // Fetches the saved episodes; a call while one runs does nothing.
    QCoro::Task<> load();
    Q_INVOKABLE void reload() { load(); }
    // The fetch and the transcript statuses side by side (pull to refresh).
    Q_INVOKABLE void refresh();

    const QList<FaveItem> &items() const { return m_items; }
    bool isLoading() const { return m_isLoading; }
    const std::optional<QString> &errorText() const { return m_errorText; }
    QString errorTextOrEmpty() const { return m_errorText.value_or(QString()); }
    bool hideExplicit() const { return m_hideExplicit; }
    void setHideExplicit(bool hide);
    bool refreshing() const { return m_refreshing; }
    LibraryRowsModel *rows() const { return m_rows; }
    int viewState() const;

    // The episode a saved item plays: the show's cached feed entry with its guid, else the
    // saved snapshot when it has an audio address; none otherwise.
    std::optional<RssEpisode> resolve(const FaveItem &item) const;
    static std::optional<RssEpisode> snapshotEpisode(const FaveItem &item);

    // A different user empties the list and drops a running fetch; when the list was in use,
    // a signed-in user's list is fetched at once.
    void setUserId(const QString &userId);

    Q_INVOKABLE void openRow(int row);
    Q_INVOKABLE void playRow(int row);
    Q_INVOKABLE void openShow(const QString &showId);
    Q_INVOKABLE void requestStatus(int row);

Q_SIGNALS:
    void itemsChanged();
    void isLoadingChanged();
    void errorTextChanged();
    void hideExplicitChanged();
    void viewStateChanged();
    void refreshingChanged();

private:
    void setIsLoading(bool loading);
    void setErrorText(std::optional<QString> text);
    void refreshRows();

    LibraryServices m_services;
    QList<FaveItem> m_items;
    bool m_isLoading = false;
    std::optional<QString> m_errorText;
    bool m_hideExplicit = false;
    bool m_refreshing = false;
    bool m_used = false;
    quint64 m_epoch = 0; // moves on with each change of user
    QString m_userId;
    LibraryRowsModel *m_rows;
};
