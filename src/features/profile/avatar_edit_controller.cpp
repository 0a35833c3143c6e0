/*
 * Holds one avatar choice, either a built-in item with a skin or cropped PNG bytes, and saves it
 * through the profile controller. A gallery pick goes from beginPick through picked, pickedBytes,
 * the openCrop hook and awaitCrop, and ends in acceptCrop, pickCancelled or pickFailed, which
 * lower the picking flag. save() hands the choice to runSave, whose callback lowers m_saving and
 * reports the outcome. Both coroutines hold the controller through a QPointer, since it can be
 * destroyed while they wait.
 */
#include "features/profile/avatar_edit_controller.h"

#include "features/profile/profile_controller.h"
#include "services/images/feedback_image_sanitizer.h"

#include <QBuffer>
#include <QCoroFuture>
#include <QCoroTask>
#include <QFile>
#include <QImage>

using namespace Qt::StringLiterals;

namespace {
constexpr int previewSide = 224;

// Builds a data URL, so QML can show the in-memory picture with no file behind it. Empty when the
// bounded decoding or the PNG encoding fails.
QString previewOf(const QByteArray &png)
{
    const QImage decoded = FeedbackImageSanitizer::decodeBounded(png);
    if (decoded.isNull())
        return {};
    // The picture is fitted inside the square: 896 x 448 becomes 224 x 112. Just the preview
    // shrinks; m_cropped keeps the full bytes for the upload.
    const QImage small
        = decoded.scaled(previewSide, previewSide, Qt::KeepAspectRatio, Qt::SmoothTransformation);
    QByteArray bytes;
    QBuffer buffer(&bytes);
    buffer.open(QIODevice::WriteOnly);
    if (!small.save(&buffer, "PNG"))
        return {};
    return u"data:image/png;base64,"_s + QString::fromLatin1(bytes.toBase64());
}

// Waits for the crop page's result. The arguments are taken by value because the coroutine frame
// must still hold them after pickedBytes has returned.
QCoro::Task<> awaitCrop(QPointer<AvatarEditController> self, QFuture<QVariant> result)
{
    QVariant value;
    bool failed = false;
    try {
        value = co_await result;
    } catch (...) {
        failed = true;
    }
    // Tested after success and failure alike, before the first use of the controller, which may
    // have been deleted during the wait.
    if (!self)
        co_return;
    if (failed) {
        self->pickFailed();
        co_return;
    }
    // A result that is no byte array converts to empty bytes, which acceptCrop treats as a
    // cancelled crop.
    self->acceptCrop(value.toByteArray());
}

// Commits the crop when there is one, else the built-in URL. `done` runs only while the controller
// lives, so the callback may use its pointer unchecked.
QCoro::Task<> runSave(QPointer<AvatarEditController> self, QPointer<ProfileController> profile,
    QByteArray cropped, QString url, std::function<void(bool)> done)
{
    bool ok = false;
    try {
        // With the profile controller gone, ok stays false and the user gets the failure notice.
        if (profile)
            ok = !cropped.isEmpty() ? co_await profile->commitGalleryAvatar(cropped)
                                    : co_await profile->commitBuiltinAvatar(url);
    } catch (...) {
        // Upload failures arrive as exceptions; turned into false, they still reach `done`, which
        // has to lower m_saving.
        ok = false;
    }
    if (self)
        done(ok);
}
} // namespace

AvatarEditController::AvatarEditController(ProfileController *profile, Hooks hooks, QObject *parent)
    : QObject(parent)
    , m_profile(profile)
    , m_hooks(std::move(hooks))
{
    m_reveal.setSingleShot(true);
    // Qt's default coarse timer may be off by 5 percent, about 12 ms of the 240.
    m_reveal.setTimerType(Qt::PreciseTimer);
    m_reveal.setInterval(revealDelayMs);
    connect(&m_reveal, &QTimer::timeout, this, [this] { Q_EMIT revealRow(m_revealGender, m_revealAge); });
    if (m_profile) {
        // busy() and canSave() also depend on the profile controller's flag, so its changes are
        // passed on under both signals.
        connect(m_profile, &ProfileController::busyChanged, this, &AvatarEditController::busyChanged);
        connect(m_profile, &ProfileController::busyChanged, this, &AvatarEditController::canSaveChanged);
    }
}

void AvatarEditController::setCurrentPage(int page)
{
    page = std::clamp(page, 0, 1);
    if (page == m_currentPage)
        return;
    m_currentPage = page;
    Q_EMIT currentPageChanged();
}

// Inverse of itemAt: age 2 with the variant at index 3 gives 2 * 5 + 3 = 13.
int AvatarEditController::selectedCell() const
{
    if (!m_item)
        return -1;
    return int(m_item->age) * BuiltinAvatars::variantCount
        + BuiltinAvatars::variants().indexOf(m_item->variant);
}

QString AvatarEditController::previewSource() const
{
    if (!m_cropped.isEmpty())
        return m_croppedPreview;
    if (m_item)
        return u"qrc:/"_s + m_item->assetPathForSkin(m_skin);
    return {};
}

// m_saving outlasts the profile's own flag, which drops as the commit ends, just before runSave
// calls back. The page therefore stays busy until the outcome is handled.
bool AvatarEditController::busy() const
{
    return m_saving || (m_profile && m_profile->busy());
}

bool AvatarEditController::canSave() const
{
    return (m_item || !m_cropped.isEmpty()) && !busy();
}

// Splits a cell into age and variant: 13 gives age 13 / 5 = 2 and variant index 13 % 5 = 3. The
// range check comes first because the casts and at() need valid indexes.
std::optional<BuiltinAvatarItem> AvatarEditController::itemAt(int gender, int cell)
{
    const int ages = int(BuiltinAvatars::ages().size());
    if (gender < 0 || gender > 1 || cell < 0 || cell >= ages * BuiltinAvatars::variantCount)
        return std::nullopt;
    BuiltinAvatarItem item;
    item.gender = BuiltinAvatarGender(gender);
    item.age = BuiltinAvatarAge(cell / BuiltinAvatars::variantCount);
    item.variant = BuiltinAvatars::variants().at(cell % BuiltinAvatars::variantCount);
    return item;
}

QString AvatarEditController::picture(int gender, int cell, int skin)
{
    const auto item = itemAt(gender, cell);
    if (!item || skin < 0 || skin > 2)
        return {};
    return u"qrc:/"_s + item->assetPathForSkin(BuiltinAvatarSkin(skin));
}

QString AvatarEditController::savedUrl(const BuiltinAvatarItem &item, BuiltinAvatarSkin skin)
{
    return item.cdnUrlForSkin(skin);
}

// Each gender keeps its own open cell, but one timer serves both. A second opening within the
// delay restarts it, so just the latest row is revealed.
void AvatarEditController::tapCell(int gender, int cell)
{
    // Also guards m_expanded, which has two entries, against a gender outside 0 and 1.
    if (!itemAt(gender, cell))
        return;
    if (m_expanded[gender] == cell) {
        m_expanded[gender] = -1;
        m_reveal.stop();
    } else {
        m_expanded[gender] = cell;
        m_revealGender = gender;
        // The row to reveal is the cell's age: cell 13 is in row 2.
        m_revealAge = cell / BuiltinAvatars::variantCount;
        m_reveal.start();
    }
    Q_EMIT expandedChanged();
}

void AvatarEditController::selectSkin(int gender, int cell, int skin)
{
    const auto item = itemAt(gender, cell);
    if (!item || skin < 0 || skin > 2)
        return;
    // Choosing an item drops the crop and its preview, which keeps the two choices exclusive;
    // acceptCrop does the reverse.
    m_item = item;
    m_skin = BuiltinAvatarSkin(skin);
    m_cropped.clear();
    m_croppedPreview.clear();
    Q_EMIT selectionChanged();
    Q_EMIT canSaveChanged();
}

// After true, the caller must finish through pickCancelled, pickFailed or picked, because
// m_picking stays set until then and refuses further picks.
bool AvatarEditController::beginPick()
{
    if (m_picking || busy())
        return false;
    setPicking(true);
    return true;
}

void AvatarEditController::pickCancelled()
{
    setPicking(false);
}

void AvatarEditController::pickFailed()
{
    setPicking(false);
    notify(u"profile.avatarPickFailed"_s);
}

void AvatarEditController::picked(const QUrl &file)
{
    // URLs that are not local files are passed as text, since QFile can open some of them itself,
    // such as Android's content URLs.
    QFile f(file.isLocalFile() ? file.toLocalFile() : file.toString());
    if (!f.open(QIODevice::ReadOnly) || f.size() <= 0 || f.size() > maxPickedFileBytes) {
        pickFailed();
        return;
    }
    // The limit is applied to the read as well, so a file that grows after the size check still
    // cannot exceed it.
    const QByteArray bytes = f.read(maxPickedFileBytes);
    if (bytes.isEmpty()) {
        pickFailed();
        return;
    }
    pickedBytes(bytes);
}

void AvatarEditController::pickedBytes(const QByteArray &bytes)
{
    if (!m_hooks.openCrop) {
        pickFailed();
        return;
    }
    QFuture<QVariant> result;
    // The hook throws when the crop page cannot open. That happens before any future exists, so
    // awaitCrop could not report it.
    try {
        result = m_hooks.openCrop(bytes);
    } catch (...) {
        pickFailed();
        return;
    }
    awaitCrop(QPointer<AvatarEditController>(this), result);
}

void AvatarEditController::acceptCrop(const QByteArray &png)
{
    // Lowered before the empty check, so a cancelled crop also ends the pick.
    setPicking(false);
    // Cancelled: the previous selection stays.
    if (png.isEmpty())
        return;
    m_cropped = png;
    m_croppedPreview = previewOf(png);
    m_item.reset();
    Q_EMIT selectionChanged();
    Q_EMIT canSaveChanged();
}

void AvatarEditController::save()
{
    if (!canSave())
        return;
    // Stays empty for a crop; runSave looks at the bytes first and then ignores the URL.
    const QString url = m_item ? savedUrl(*m_item, m_skin) : QString();
    // Set before runSave, which starts running at once and can call back before it returns, for
    // instance when the profile controller is gone.
    m_saving = true;
    Q_EMIT busyChanged();
    Q_EMIT canSaveChanged();
    QPointer<AvatarEditController> self(this);
    runSave(self, m_profile, m_cropped, url, [self](bool ok) {
        self->m_saving = false;
        Q_EMIT self->busyChanged();
        Q_EMIT self->canSaveChanged();
        if (ok) {
            self->notify(u"profile.avatarUpdated"_s);
            Q_EMIT self->saved();
        } else {
            self->notify(u"profile.avatarUpdateFailed"_s);
        }
    });
}

void AvatarEditController::setPicking(bool value)
{
    if (m_picking == value)
        return;
    m_picking = value;
    Q_EMIT pickingChanged();
}

void AvatarEditController::notify(const QString &key)
{
    if (m_hooks.notify)
        m_hooks.notify(key);
}
