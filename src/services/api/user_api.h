#pragma once

#include "models/provider_revocation_result.h"
#include "services/api/api_client.h"

#include <QObject>
#include <QPointer>

// The user's own account: status, reactivation, the deletion request and the avatar.
//
// Failures: an HTTP failure arrives as the client's HttpFailure (the callers read its status
// and body code, e.g. 403 with 1003 while a deletion is in progress); a 2xx answer whose
// envelope code is not 0 throws ApiException, so a refused deletion never counts as done.
class UserApi : public QObject {
    Q_OBJECT
public:
    struct AccountStatus {
        bool deletionInProgress = false;
        bool isDeleted = false;
        qint64 reactivatedAtMs = 0;
        friend bool operator==(const AccountStatus &, const AccountStatus &) = default;
    };

    explicit UserApi(ApiClient *client, QObject *parent = nullptr);

    QCoro::Task<AccountStatus> fetchAccountStatus();
    QCoro::Task<> reactivateAccount();
    // Sent without the session's own token; `accessToken` is added only when given.
    QCoro::Task<ProviderRevocationResult> softDeleteAccount(
        std::optional<QString> accessToken, QString deletionToken);
    // `contentType` must be a MIME type ("image/png"); anything else throws before sending.
    QCoro::Task<QString> uploadAvatar(QByteArray bytes, QString contentType, QString fileName);

    // The preferences key of the pending deletion receipt, one per backend address.
    QString deletionStorageKey() const;
    static QString deletionStorageKeyFor(const QUrl &baseUrl);

private:
    QCoro::Task<QJsonValue> sendChecked(ApiRequest request);

    QPointer<ApiClient> m_client;
};
