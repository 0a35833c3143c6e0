#pragma once

#include "models/dict_entry.h"
#include "services/api/api_client.h"

#include <QObject>
#include <QPointer>

struct DictLookupOptions {
    bool cachedOnly = false;
    bool enhanced = false; // ECDICT sources only
    bool exact = false; // with `enhanced`: no base-form redirect
};

// Looks a word up in the backend's dictionaries. The callers act on code 9041 or status 429
// (rate-limited), 9042 or 503 (unavailable) and 9043 (not found).
class PodcastDictApi : public QObject {
    Q_OBJECT
public:
    static constexpr int rateLimitedCode = 9041;
    static constexpr int unavailableCode = 9042;
    static constexpr int notFoundCode = 9043;

    using Options = DictLookupOptions;

    explicit PodcastDictApi(ApiClient *client, QObject *parent = nullptr);

    QCoro::Task<DictEntry> lookup(QString lang, DictSource source, QString word, Options options = {});

    static ApiPath::Query lookupQuery(const QString &lang, DictSource source, const Options &options);

private:
    QPointer<ApiClient> m_client;
};
