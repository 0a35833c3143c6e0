#pragma once

#include "features/catalog/show_list_model.h"
#include "models/catalog_models.h"
#include "utils/translator.h"

#include <QCoro/QCoroTask>
#include <QObject>
#include <QVariant>
#include <QtQml/qqmlregistration.h>

#include <functional>
#include <optional>

// What the author page reaches; the wiring fills it.
struct AuthorShowsServices {
    // PodcastApi::listShowsByAuthor.
    std::function<QCoro::Task<QList<AuthorShowItem>>(QString author)> listShowsByAuthor;
    // Minor mode on: explicit shows are left out. None: off.
    std::function<bool()> minorMode;
    // Pushes "/show" with the id into the Discover tab.
    std::function<void(const QString &showId)> openShow;
    Translator translate;
};

// The author page ("/author"): the shows the backend knows for one author name, as a grid.
// An empty author asks nothing and shows the empty state; an answer that arrives after a newer
// load, or after the page went, is dropped.
class AuthorShowsController : public QObject {
    Q_OBJECT
    QML_ELEMENT
    QML_UNCREATABLE("made by ShowScreens.createAuthorShows")
    Q_PROPERTY(QString author READ author CONSTANT)
    Q_PROPERTY(bool loading READ loading NOTIFY changed)
    Q_PROPERTY(QString error READ error NOTIFY changed)
    // "loading", "error", "empty" or "shows".
    Q_PROPERTY(QString state READ state NOTIFY changed)
    // The visible shows (explicit ones left out in minor mode).
    Q_PROPERTY(ShowListModel *shows READ shows CONSTANT)
public:
    AuthorShowsController(AuthorShowsServices services, QString author, QObject *parent = nullptr);

    // The route's argument: a non-empty text, else none.
    static std::optional<QString> readAuthor(const QVariant &argument);

    QCoro::Task<> load();
    Q_INVOKABLE void reload();
    Q_INVOKABLE void openShow(const QString &showId);

    QString author() const { return m_author; }
    bool loading() const { return m_loading; }
    QString error() const { return m_error; }
    QString state() const;
    ShowListModel *shows() const { return m_model; }
    // The last answer, unfiltered.
    const QList<AuthorShowItem> &loaded() const { return m_loaded; }

    // Minor mode changed: the grid is filtered again, nothing is asked.
    void refreshVisible();

Q_SIGNALS:
    void changed();

private:
    AuthorShowsServices m_services;
    QString m_author;
    bool m_loading = true;
    QString m_error;
    QList<AuthorShowItem> m_loaded;
    ShowListModel *m_model;
    quint64 m_generation = 0;
};
