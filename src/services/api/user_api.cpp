/*
 * Sends the user's account requests through an ApiClient and turns the JSON answers into small
 * results. Every request goes through sendChecked(), which waits for the answer, throws if the
 * envelope refuses, and hands back the whole body; callers that need fields then pick them out of
 * its data object. The only state is a QPointer to the client, which becomes null when the client
 * is destroyed.
 */
#include "services/api/user_api.h"

#include "services/api/api_call.h"

#include <QJsonDocument>
#include <QRegularExpression>

using namespace Qt::StringLiterals;

UserApi::UserApi(ApiClient *client, QObject *parent)
    : QObject(parent)
    , m_client(client)
{ }

// The key is a fixed prefix plus the whole address, with ":" stored as %3A and "/" as %2F.
// Changing the prefix or the kept characters would leave receipts already stored under the old key
// unfound.
QString UserApi::deletionStorageKeyFor(const QUrl &baseUrl)
{
    // Encoded as one URI component (the set kept by encodeURIComponent).
    return u"accountDeletion.pending.v1."_s
        + QString::fromLatin1(QUrl::toPercentEncoding(baseUrl.toString(), "!*'()"));
}

QString UserApi::deletionStorageKey() const
{
    return m_client ? deletionStorageKeyFor(m_client->baseUrl()) : QString();
}

// The answer's body; an envelope whose integer code is not 0 throws.
QCoro::Task<QJsonValue> UserApi::sendChecked(ApiRequest request)
{
    ApiCall::requireClient(m_client);
    const ApiResponse response = co_await m_client->send(request);
    QJsonValue body = response.json;
    // response.json can be undefined although bytes did arrive; those are parsed here, and only an
    // object is taken. Otherwise the body stays undefined, which dataOf() turns into an empty
    // object.
    if (body.isUndefined() && !response.body.trimmed().isEmpty()) {
        const QJsonDocument doc = QJsonDocument::fromJson(response.body);
        if (doc.isObject())
            body = doc.object();
    }
    ApiClient::unwrapData(response); // throws on a refusing envelope
    co_return body;
}

namespace {

QJsonObject dataOf(const QJsonValue &body)
{
    if (!body.isObject())
        return {};
    const QJsonValue data = body.toObject().value(u"data"_s);
    return data.isObject() ? data.toObject() : QJsonObject();
}

} // namespace

QCoro::Task<UserApi::AccountStatus> UserApi::fetchAccountStatus()
{
    const ApiRequest request = ApiRequest::get(ApiPath::v1({ u"user"_s, u"status"_s }));
    const QJsonValue body = co_await sendChecked(request);
    const QJsonObject data = dataOf(body);
    AccountStatus status;
    // Only a JSON true counts: 1, "true", null or a missing key all give false.
    status.deletionInProgress = data.value(u"deletion_in_progress"_s) == QJsonValue(true);
    status.isDeleted = data.value(u"is_deleted"_s) == QJsonValue(true);
    const QVariant at = data.value(u"reactivated_at_ms"_s).toVariant();
    // A whole number arrives as LongLong; a fraction, a string, null or a missing field gives 0.
    status.reactivatedAtMs = at.typeId() == QMetaType::LongLong ? at.toLongLong() : 0;
    co_return status;
}

QCoro::Task<> UserApi::reactivateAccount()
{
    ApiRequest request = ApiRequest::get(ApiPath::v1({ u"user"_s, u"reactivate"_s }));
    request.method = "POST";
    co_await sendChecked(request);
}

QCoro::Task<ProviderRevocationResult> UserApi::softDeleteAccount(
    std::optional<QString> accessToken, QString deletionToken)
{
    ApiRequest request = ApiRequest::del(ApiPath::v1({ u"user"_s, u"account"_s }));
    request.setHeader("X-Account-Deletion-Token", deletionToken.toUtf8());
    if (accessToken)
        request.setHeader("Authorization", "Bearer " + accessToken->toUtf8());
    request.accountDeletionRequest = true;
    const QJsonValue body = co_await sendChecked(request);
    ProviderRevocationResult result = ProviderRevocationResult::fromJson(dataOf(body));
    co_return result;
}

QCoro::Task<QString> UserApi::uploadAvatar(QByteArray bytes, QString contentType, QString fileName)
{
    static const QRegularExpression mime(
        u"^[A-Za-z0-9][A-Za-z0-9!#$&^_.+-]*/[A-Za-z0-9][A-Za-z0-9!#$&^_.+-]*$"_s);
    // "image/png" passes; "image/png; charset=x" does not, since neither the semicolon nor the
    // blank is in the pattern.
    if (!mime.match(contentType.trimmed()).hasMatch())
        throw ApiException(u"Invalid content type: %1"_s.arg(contentType));
    ApiRequest request = ApiRequest::get(ApiPath::v1({ u"user"_s, u"avatar"_s }));
    request.method = "POST";
    request.multipart.append({ "avatar", fileName, contentType.trimmed().toUtf8(), bytes });
    const QJsonValue body = co_await sendChecked(request);
    if (!body.isObject())
        throw ApiException(u"avatar answer is not an object"_s);
    const QJsonValue data = body.toObject().value(u"data"_s);
    // A missing data gives an empty address below, but null, a list or text throws.
    if (!data.isObject() && !data.isUndefined())
        throw ApiException(u"avatar answer data is not an object"_s);
    QString url = ApiCall::read([&] {
        const QJsonValue v = data.toObject().value(u"avatar_url"_s);
        return v.isString() ? v.toString()
                            : (v.isNull() || v.isUndefined() ? QString() : v.toVariant().toString());
    });
    co_return url;
}
