/*
 * Mirrors the session's nickname and avatar URL and writes changes back through the auth
 * controller. loadProfile refills both at construction and on each session change, while phone and
 * sign-in state are read from the auth controller on demand. The update and commit coroutines
 * change the mirrored value only after the auth controller has accepted it. After each wait they
 * test a QPointer to this object before touching members. The two avatar commits share the busy
 * flag, so one runs at a time.
 */
#include "features/profile/profile_controller.h"

#include "services/api/user_api.h"
#include "services/auth/auth_controller.h"
#include "services/images/avatar_upload_helper.h"
#include "utils/display_line.h"

#include <QCoroFuture>

namespace {

// Clears the busy flag on every way out of a commit, an exception included.
struct BusyScope {
    std::function<void()> release;
    ~BusyScope()
    {
        if (release)
            release();
    }
};

} // namespace

ProfileController::ProfileController(AuthController *auth, UserApi *userApi,
    std::function<QString(const QString &)> translate, QObject *parent)
    : QObject(parent)
    , m_auth(auth)
    , m_userApi(userApi)
    , m_translate(std::move(translate))
{
    loadProfile();
    if (auth)
        connect(auth, &AuthController::sessionChanged, this, &ProfileController::loadProfile);
}

// Emits sessionChanged even when nickname and avatar are the same, because phone, maskedPhone and
// signedIn are not cached here and have no other signal. It goes last, so its listeners see the
// refreshed values.
void ProfileController::loadProfile()
{
    setNickname(m_auth ? DisplayLine::cleaned(m_auth->nickname()).trimmed() : QString());
    setAvatarUrl(m_auth ? m_auth->avatarUrl().trimmed() : QString());
    Q_EMIT sessionChanged();
}

QString ProfileController::displayName() const
{
    return m_nickname.isEmpty() ? tr_(QStringLiteral("profile.defaultNickname")) : m_nickname;
}

bool ProfileController::signedIn() const
{
    return m_auth && m_auth->signedIn();
}

QString ProfileController::phone() const
{
    const auto session = m_auth ? m_auth->currentSession() : nullptr;
    return session ? session->phone.value_or(QString()) : QString();
}

// A number without a country prefix also gets "+86".
QString ProfileController::countryCodeFor(const QString &phone)
{
    return phone.startsWith(QStringLiteral("+81")) ? QStringLiteral("+81") : QStringLiteral("+86");
}

QString ProfileController::maskedPhone() const
{
    const QString p = phone();
    if (p.isEmpty() || !m_auth)
        return {};
    return m_auth->maskPhoneNumber(p, countryCodeFor(p));
}

// Returns a text key, so it needs no translator. Length is measured in UTF-8 bytes after trimming:
// ten three-byte characters make 30 and pass, eleven make 33 and fail.
std::optional<QString> ProfileController::nicknameErrorKey(const QString &text)
{
    const QString trimmed = text.trimmed();
    if (trimmed.isEmpty())
        return QStringLiteral("profile.nicknameRequired");
    if (trimmed.toUtf8().size() > nicknameMaxBytes)
        return QStringLiteral("profile.nicknameMaxLength");
    return std::nullopt;
}

QString ProfileController::validateNickname(const QString &text) const
{
    const auto key = nicknameErrorKey(text);
    return key ? tr_(*key) : QString();
}

// Takes the text by value, since a reference could dangle once the coroutine suspends. Repeats the
// validation, so callers that skipped validateNickname are refused too.
QCoro::Task<bool> ProfileController::updateNickname(QString text)
{
    QPointer<ProfileController> self(this);
    const QString trimmed = text.trimmed();
    if (nicknameErrorKey(trimmed) || !m_auth)
        co_return false;
    const bool ok = co_await m_auth->updateNickname(trimmed);
    if (!self || !ok)
        co_return false;
    // Emits nothing if a session change during the wait has already loaded the same nickname.
    setNickname(trimmed);
    co_return true;
}

QCoro::Task<bool> ProfileController::commitBuiltinAvatar(QString url)
{
    QPointer<ProfileController> self(this);
    // Refused before the scope below exists; otherwise the second call would clear the flag of the
    // commit still running.
    if (m_busy)
        co_return false;
    const QString trimmed = url.trimmed();
    if (trimmed.isEmpty() || !signedIn())
        co_return false;
    setBusy(true);
    // Runs when the coroutine ends, which can be after this object is gone, hence the guarded
    // pointer instead of `this`.
    BusyScope scope { [self] {
        if (self)
            self->setBusy(false);
    } };
    const bool ok = co_await m_auth->updateAvatarUrl(trimmed);
    if (!self || !ok)
        co_return false;
    setAvatarUrl(trimmed);
    co_return true;
}

// Prepares the picture, uploads it, then stores the returned URL in the session. A failure at any
// step leaves m_avatarUrl as it was; a thrown upload error passes to the caller, with the busy
// flag cleared on the way.
QCoro::Task<bool> ProfileController::commitGalleryAvatar(QByteArray bytes)
{
    QPointer<ProfileController> self(this);
    if (m_busy || bytes.isEmpty() || !signedIn() || !m_userApi)
        co_return false;
    setBusy(true);
    BusyScope scope { [self] {
        if (self)
            self->setBusy(false);
    } };
    // Decoding and re-encoding run on a worker; bytes that do not decode are never uploaded.
    const auto file = co_await AvatarUploadHelper::prepareInWorker(std::move(bytes));
    // The API object is tested again, because it may have been deleted while the worker ran.
    if (!self || !file || !m_userApi)
        co_return false;
    const QString returned
        = (co_await m_userApi->uploadAvatar(file->bytes, file->contentType, file->fileName)).trimmed();
    if (!self || returned.isEmpty() || !m_auth)
        co_return false;
    // A repeated URL could show the old picture from a cache. The same altered URL goes to the
    // session and to m_avatarUrl, so a later loadProfile finds no difference.
    const QString unique = AvatarUploadHelper::withCacheBust(returned, m_nowMs);
    const bool ok = co_await m_auth->updateAvatarUrl(unique);
    if (!self || !ok)
        co_return false;
    setAvatarUrl(unique);
    co_return true;
}

// Compares first, so reloading an unchanged session causes no updates. displayName is announced by
// this signal too.
void ProfileController::setNickname(const QString &value)
{
    if (value == m_nickname)
        return;
    m_nickname = value;
    Q_EMIT nicknameChanged();
}

void ProfileController::setAvatarUrl(const QString &value)
{
    if (value == m_avatarUrl)
        return;
    m_avatarUrl = value;
    Q_EMIT avatarUrlChanged();
}

void ProfileController::setBusy(bool value)
{
    if (value == m_busy)
        return;
    m_busy = value;
    Q_EMIT busyChanged();
}
