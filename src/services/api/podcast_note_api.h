/*
 * Declares the calls for the user's notes and the plain structs that carry their input and
 * results.
 */
#pragma once

#include "models/note_models.h"
#include "services/api/api_client.h"
#include "utils/ordered_json.h"

#include <QObject>
#include <QPointer>

// The user's sentence notes on the server.
class PodcastNoteApi : public QObject {
    Q_OBJECT
public:
    // Sent as the limit of each list() request; listByEpisode() does not send it.
    static constexpr int pageSize = 50;

    struct NotePage {
        QList<PodcastNote> items;
        QString nextCursor; // empty: no further page
    };
    struct NoteSaveResult {
        PodcastNote note;
    };
    // Input of create(). An empty string, an empty snapshot or ExplainTarget::None means not set
    // and is left out of the request, except for episodeId and sentence, which are sent as they
    // are.
    struct NewNote {
        QString annotation;
        QString episodeId;
        QString sentence;
        qint64 startMs = 0;
        QString sessionId;
        QList<ExplainMessage> snapshot;
        ExplainTarget target = ExplainTarget::None;
        QString targetText;
    };

    explicit PodcastNoteApi(ApiClient *client, QObject *parent = nullptr);

    QCoro::Task<PodcastNote> get(QString noteId);
    QCoro::Task<QList<PodcastNote>> listByEpisode(QString episodeId);
    // An empty cursor asks for the first page.
    QCoro::Task<NotePage> list(QString cursor = {});
    QCoro::Task<NoteSaveResult> create(NewNote note);
    QCoro::Task<> updateAnnotation(QString noteId, QString annotation);
    QCoro::Task<> remove(QString noteId); // DELETE; "delete" is a keyword here

    static OrderedJson createBody(const NewNote &note);
    static NotePage readPage(const QJsonObject &data);

private:
    QPointer<ApiClient> m_client;
};
