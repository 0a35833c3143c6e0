#pragma once

#include "auth_client/auth_records.h"
#include "auth_client/gotrue_client.h"
#include "models/provider_revocation_result.h"
#include "services/auth/social_auth_service.h"
#include "utils/translator.h"

#include <QCoro/QCoroTask>
#include <QObject>
#include <QVariantList>
#include <QtQml/qqmlregistration.h>

#include <exception>
#include <functional>
#include <optional>

// The Settings tab's "Linked Accounts" section: folded until the first tap, then the browser
// providers and the phone of the signed-in user. Linking goes through a browser sign-in in link
// mode; unlinking asks first and is refused while it would leave no method that works here.
class AccountLinksController : public QObject {
    Q_OBJECT
    QML_ELEMENT
    QML_UNCREATABLE("made by AccountLinkScreens.createLinksSection")
    Q_PROPERTY(bool expanded READ expanded NOTIFY expandedChanged)
    Q_PROPERTY(bool busy READ busy NOTIFY busyChanged)
    Q_PROPERTY(bool loaded READ loaded NOTIFY userChanged)
    Q_PROPERTY(QString errorKey READ errorKey NOTIFY errorChanged)
    Q_PROPERTY(QVariantList rows READ rows NOTIFY rowsChanged)
    Q_PROPERTY(bool hasPhone READ hasPhone NOTIFY userChanged)
    Q_PROPERTY(QString phoneDigits READ phoneDigits NOTIFY userChanged)
public:
    struct Services {
        std::function<QCoro::Task<User>()> refreshUser;
        std::function<QCoro::Task<bool>(OAuthProvider, std::function<bool()> isActive, SocialAuthOptions)>
            authenticate;
        std::function<QCoro::Task<ProviderRevocationResult>(QString identityId)> unlink;
        std::function<bool(OAuthProvider)> supportsProvider; // none: every provider
        // The key of the text shown for a failure (SocialAuthService::socialAuthErrorKey).
        std::function<QString(std::exception_ptr)> errorKey;
        // The unlink question with its text ready; true only from "Unlink".
        std::function<QCoro::Task<bool>(QString message)> confirmUnlink;
        // "Unable to link account" for a provider's label; completes when closed.
        std::function<QCoro::Task<>(QString providerLabel)> conflictDialog;
        std::function<QCoro::Task<>(ProviderRevocationResult)> revocationDialog;
        std::function<void(const QString &messageKey)> notice;
        // Opens "/phone-link" and completes when it closes, whatever happened there.
        std::function<QCoro::Task<>()> openPhoneLink;
        Translator translate;
    };

    explicit AccountLinksController(Services services, QObject *parent = nullptr);

    bool expanded() const { return m_expanded; }
    bool busy() const { return m_busy; }
    bool loaded() const { return m_user.has_value(); }
    QString errorKey() const { return m_errorKey; }
    QVariantList rows() const;
    bool hasPhone() const;
    // The phone's last four characters, or the whole phone when it has fewer than five.
    QString phoneDigits() const;

    // The unlink question's list: a confirmed phone, then the other usable identities.
    static QStringList remainingMethodKeys(
        const User &user, const QString &identityId, const std::function<bool(OAuthProvider)> &supports);
    static QString phoneEnding(const QString &phone);
    static QString providerLabelKey(OAuthProvider provider);

    // A tap on the header (ignored while busy); opening refreshes.
    Q_INVOKABLE void toggle();
    Q_INVOKABLE void refresh();
    // The row's button: link without an identity, unlink with one. `provider`: "wechat", ...
    Q_INVOKABLE void change(const QString &provider);
    Q_INVOKABLE void linkPhone();

    QCoro::Task<> runRefresh();
    QCoro::Task<> runChange(OAuthProvider provider);
    QCoro::Task<> runLinkPhone();

Q_SIGNALS:
    void expandedChanged();
    void busyChanged();
    void userChanged();
    void errorChanged();
    void rowsChanged();
    void browserWaitStarted(BrowserSignInWait *wait);

private:
    std::optional<UserIdentity> identityFor(OAuthProvider provider) const;
    bool supports(OAuthProvider provider) const;
    void setBusy(bool busy);
    void setUser(User user);
    void setError(const QString &key);
    QString text(const QString &key) const;

    Services m_services;
    std::optional<User> m_user;
    bool m_expanded = false;
    bool m_busy = false;
    QString m_errorKey;
};
