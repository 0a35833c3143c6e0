#pragma once

#include <QCoro/QCoroTask>
#include <QString>

// Where the API client gets the bearer token. The auth area implements it over the signed-in
// session; tests inject their own. Both give the empty text for "no token".
class AccessTokenSource {
public:
    virtual ~AccessTokenSource() = default;
    // The token to send; refreshes first when it is about to expire.
    virtual QCoro::Task<QString> accessToken() = 0;
    // A forced refresh after the backend rejected a token.
    virtual QCoro::Task<QString> refreshedAccessToken() = 0;
};
