#pragma once

#include <QCoro/QCoroTask>
#include <QObject>
#include <QPointer>
#include <QtQml/qqmlregistration.h>
#include <functional>

class AuthController;
class UserApi;

// The signed-in user's nickname and avatar for the profile screens: mirrors the session, checks
// and saves nickname changes, and commits avatar changes (a built-in picture's URL, or a cropped
// picture that is prepared off the UI thread and uploaded first).
class ProfileController : public QObject {
    Q_OBJECT
    QML_ELEMENT
    QML_UNCREATABLE("comes from ProfileScreens")
    Q_PROPERTY(QString nickname READ nickname NOTIFY nicknameChanged)
    Q_PROPERTY(QString avatarUrl READ avatarUrl NOTIFY avatarUrlChanged)
    Q_PROPERTY(bool busy READ busy NOTIFY busyChanged)
    Q_PROPERTY(QString displayName READ displayName NOTIFY nicknameChanged)
    Q_PROPERTY(QString phone READ phone NOTIFY sessionChanged)
    Q_PROPERTY(QString maskedPhone READ maskedPhone NOTIFY sessionChanged)
    Q_PROPERTY(bool signedIn READ signedIn NOTIFY sessionChanged)
public:
    static constexpr int nicknameMaxBytes = 30;
    static constexpr int nicknameFieldMaxChars = 15;

    // `translate` turns a text key into the user's language (the key itself when absent).
    ProfileController(AuthController *auth, UserApi *userApi,
        std::function<QString(const QString &)> translate = {}, QObject *parent = nullptr);
    ProfileController(AuthController *auth, UserApi *userApi, QObject *parent)
        : ProfileController(auth, userApi, {}, parent)
    { }

    QString nickname() const { return m_nickname; }
    QString avatarUrl() const { return m_avatarUrl; }
    bool busy() const { return m_busy; }
    QString displayName() const;
    QString phone() const;
    QString maskedPhone() const;
    bool signedIn() const;

    // The message for an invalid nickname, empty when it is valid.
    Q_INVOKABLE QString validateNickname(const QString &text) const;
    static std::optional<QString> nicknameErrorKey(const QString &text);
    // "+81" for a Japanese number, "+86" for any other.
    static QString countryCodeFor(const QString &phone);

    QCoro::Task<bool> updateNickname(QString text);
    QCoro::Task<bool> commitBuiltinAvatar(QString url);
    // False for bytes that do not decode: nothing is uploaded then. Upload failures are thrown.
    QCoro::Task<bool> commitGalleryAvatar(QByteArray bytes);

    // Injected clock for the cache-busting parameter.
    void setClock(std::function<qint64()> nowMs) { m_nowMs = std::move(nowMs); }

Q_SIGNALS:
    void nicknameChanged();
    void avatarUrlChanged();
    void busyChanged();
    void sessionChanged();

private:
    void loadProfile();
    void setNickname(const QString &value);
    void setAvatarUrl(const QString &value);
    void setBusy(bool value);
    QString tr_(const QString &key) const { return m_translate ? m_translate(key) : key; }

    QPointer<AuthController> m_auth;
    QPointer<UserApi> m_userApi;
    std::function<QString(const QString &)> m_translate;
    std::function<qint64()> m_nowMs;
    QString m_nickname;
    QString m_avatarUrl;
    bool m_busy = false;
};
