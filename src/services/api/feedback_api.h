#pragma once

#include "services/api/api_client.h"

#include <QObject>
#include <QPointer>
#include <optional>

// Problem reports and suggestions: POST /api/v1/feedback as multipart form data (description,
// contact, one "images" part per picture). The session's token goes along when there is one.
class FeedbackApi : public QObject {
    Q_OBJECT
public:
    struct Image {
        QByteArray bytes;
        QString fileName;
    };
    struct Submission {
        QString description;
        QString contact;
        QList<Image> images;
    };
    // A 2xx answer: accepted when its envelope's code is the number 0; otherwise the backend's
    // message when it gave one as text.
    struct Answer {
        bool accepted = false;
        std::optional<QString> message;
    };

    explicit FeedbackApi(ApiClient *client, QObject *parent = nullptr);

    // Throws what the client throws for a failed request (no answer, time-out, error status).
    QCoro::Task<Answer> submit(Submission submission);

    static ApiRequest requestFor(const Submission &submission);
    static Answer readAnswer(const QByteArray &body);
    // By the file name's extension: png, gif, webp, else jpeg.
    static QByteArray mediaTypeFor(const QString &fileName);
    // A file name safe inside a Content-Disposition header.
    static QString safeFileName(const QString &fileName);

private:
    QPointer<ApiClient> m_client;
};
