/*
 * Carries a feedback draft from typed text and picked files to one submission. addFiles turns
 * picks into paths and starts runAddFiles, which awaits the prepare service file by file and keeps
 * the pictures that come back Ready. submit starts runSubmit, which copies the draft into a
 * submission, awaits the send service and reports the outcome. The form can be destroyed while
 * either coroutine is suspended, so both hold a QPointer and test it after the await before
 * touching members.
 */
#include "features/feedback/feedback_form_controller.h"

#include "services/images/feedback_image_sanitizer.h"
#include "services/logger/log.h"
#include "utils/grapheme_text.h"

#include <QBuffer>
#include <QCoro/QCoroFuture>
#include <QFile>
#include <QFileInfo>
#include <QImage>
#include <QUrl>
#include <QtConcurrent/QtConcurrentRun>

using namespace Qt::StringLiterals;

namespace {

QString dataUrl(const QByteArray &bytes, const QString &extension)
{
    const QString type = extension == u"png" ? u"image/png"_s : u"image/jpeg"_s;
    return u"data:"_s + type + u";base64,"_s + QString::fromLatin1(bytes.toBase64());
}

QString thumbnailOf(const QByteArray &cleaned)
{
    // An undecodable picture gives an empty string, not an error. Expanding brings the shorter
    // side to 144 and lets the other exceed it: 1600x800 becomes 288x144.
    QImage image = QImage::fromData(cleaned);
    if (image.isNull())
        return {};
    image = image.scaled(144, 144, Qt::KeepAspectRatioByExpanding, Qt::SmoothTransformation);
    QByteArray png;
    QBuffer buffer(&png);
    buffer.open(QIODevice::WriteOnly);
    image.save(&buffer, "PNG");
    return dataUrl(png, u"png"_s);
}

QFuture<FeedbackFormController::Prepared> prepareInWorker(const QString &path)
{
    // The path is captured by value because the worker may run after the caller's string is gone.
    // prepareFile is static, so the worker touches no controller state.
    return QtConcurrent::run([path] { return FeedbackFormController::prepareFile(path); });
}

} // namespace

FeedbackFormController::FeedbackFormController(
    std::optional<FeedbackArguments> arguments, Services services, QObject *parent)
    : QObject(parent)
    , m_arguments(std::move(arguments))
    , m_services(std::move(services))
{
    // runAddFiles calls prepare without a test, so it must be set here; send and notify may stay
    // empty and are tested where used.
    if (!m_services.prepare)
        m_services.prepare = prepareInWorker;
}

int FeedbackFormController::descriptionLength() const
{
    return GraphemeText::count(m_description.trimmed());
}

int FeedbackFormController::contactLength() const
{
    return GraphemeText::count(m_contact.trimmed());
}

bool FeedbackFormController::canSubmit() const
{
    // An empty contact shows no counter error, yet its length of 0 is below contactMin and still
    // blocks submission.
    const int d = descriptionLength();
    const int c = contactLength();
    return !m_submitting && d >= descriptionMin && d <= descriptionMax && c >= contactMin && c <= contactMax;
}

bool FeedbackFormController::hasDraft() const
{
    return !m_description.trimmed().isEmpty() || !m_contact.trimmed().isEmpty() || !m_images.isEmpty();
}

QStringList FeedbackFormController::thumbnails() const
{
    // An image without a thumbnail still adds an empty entry, so positions here match the indexes
    // removeImage and previewSource take.
    QStringList out;
    for (const Image &image : m_images)
        out << image.thumbnail;
    return out;
}

QString FeedbackFormController::setDescription(const QString &text)
{
    // Text typed past the limit is cut back to what is already stored, so no signal follows; the
    // returned text is then how the caller learns what was kept.
    const QString kept = GraphemeText::truncated(text, descriptionMax);
    if (kept != m_description) {
        m_description = kept;
        Q_EMIT formChanged();
    }
    return kept;
}

QString FeedbackFormController::setContact(const QString &text)
{
    const QString kept = GraphemeText::truncated(text, contactMax);
    if (kept != m_contact) {
        m_contact = kept;
        Q_EMIT formChanged();
    }
    return kept;
}

QString FeedbackFormController::fileNameFor(const QString &path, const QString &extension)
{
    QString name = path.section(u'/', -1);
    if (name.isEmpty())
        name = u"feedback.jpg"_s;
    // Only the last suffix is replaced: "shot.v2.heic" with "jpg" gives "shot.v2.jpg". A dot in
    // first place is part of the name, so ".shot" gives ".shot.jpg".
    const qsizetype dot = name.lastIndexOf(u'.');
    if (dot > 0)
        name.truncate(dot);
    return name + u'.' + extension;
}

FeedbackFormController::Prepared FeedbackFormController::prepareFile(const QString &path)
{
    // The kind starts as Unsupported, so an early return that leaves it alone reports a file that
    // can't be opened or cleaned.
    Prepared out;
    QFile file(path);
    const QFileInfo info(path);
    if (info.size() > maxImageBytes) {
        out.kind = Prepared::Kind::TooLarge;
        return out;
    }
    if (!file.open(QIODevice::ReadOnly))
        return out;
    // Read one byte past the limit: a file that grew since it was measured is still refused.
    const QByteArray bytes = file.read(maxImageBytes + 1);
    if (bytes.size() > maxImageBytes) {
        out.kind = Prepared::Kind::TooLarge;
        return out;
    }
    const auto cleaned = FeedbackImageSanitizer::strip(bytes);
    if (!cleaned)
        return out;
    // The cleaned bytes are what gets sent, so the limit applies to them as well as to the file.
    if (cleaned->bytes.size() > maxImageBytes) {
        out.kind = Prepared::Kind::TooLarge;
        return out;
    }
    out.kind = Prepared::Kind::Ready;
    out.image.bytes = cleaned->bytes;
    out.image.fileName = fileNameFor(path, cleaned->extension);
    out.image.thumbnail = thumbnailOf(cleaned->bytes);
    return out;
}

void FeedbackFormController::addFiles(const QVariantList &files)
{
    QStringList paths;
    for (const QVariant &f : files) {
        const QUrl url = f.toUrl();
        // A plain path such as "/tmp/a.png" makes a URL without a scheme, which isn't a local
        // file, so the original string is used.
        paths << (url.isLocalFile() ? url.toLocalFile() : f.toString());
    }
    runAddFiles(paths);
}

QCoro::Task<> FeedbackFormController::runAddFiles(QStringList paths)
{
    // Read before m_picking is set, since freeSlots gives 0 while picking. For the same reason a
    // second call during a batch ends here, and batches don't overlap.
    const int free = freeSlots();
    if (free <= 0 || paths.isEmpty())
        co_return;
    m_picking = true;
    Q_EMIT formChanged();
    QPointer<FeedbackFormController> self(this);
    bool tooLarge = false;
    bool unsupported = false;
    // Picks beyond the free slots are dropped: with one picture attached, five picks give two. The
    // list lives in the coroutine, so the loop's references stay valid across the awaits.
    const QStringList taken = paths.mid(0, free);
    for (const QString &path : taken) {
        QFuture<Prepared> pending = m_services.prepare(path);
        const Prepared prepared = co_await pending;
        if (!self)
            co_return;
        switch (prepared.kind) {
        case Prepared::Kind::TooLarge:
            tooLarge = true;
            break;
        case Prepared::Kind::Unsupported:
            unsupported = true;
            break;
        case Prepared::Kind::Ready:
            if (m_images.size() < maxImages)
                m_images.append(prepared.image);
            break;
        }
    }
    m_picking = false;
    // One notice covers the whole batch; when both problems occurred, the unsupported one is
    // reported.
    if (unsupported)
        notify(tr(u"feedback.imageUnsupported"_s));
    else if (tooLarge)
        notify(tr(u"feedback.imageTooLarge"_s));
    Q_EMIT formChanged();
}

void FeedbackFormController::removeImage(int index)
{
    if (index < 0 || index >= m_images.size())
        return;
    m_images.removeAt(index);
    Q_EMIT formChanged();
}

QString FeedbackFormController::previewSource(int index) const
{
    if (index < 0 || index >= m_images.size())
        return {};
    // The name can decide the type because fileNameFor ends it with the extension the cleaner
    // returned.
    const Image &image = m_images.at(index);
    return dataUrl(image.bytes, image.fileName.endsWith(u".png"_s) ? u"png"_s : u"jpg"_s);
}

QString FeedbackFormController::descriptionToSend() const
{
    // The length limits are checked on the user's own text; the context prefix comes on top of
    // them.
    const QString text = m_description.trimmed();
    if (!hasContext())
        return text;
    return tr(u"feedback.contextPrefix"_s, { { u"context"_s, m_arguments->contextReport() } }) + u"\n\n"_s
        + text;
}

void FeedbackFormController::submit()
{
    runSubmit();
}

QCoro::Task<> FeedbackFormController::runSubmit()
{
    // canSubmit is false while a submission is running, so a second press sends nothing.
    if (!canSubmit() || !m_services.send)
        co_return;
    m_submitting = true;
    Q_EMIT formChanged();
    FeedbackApi::Submission submission;
    submission.description = descriptionToSend();
    submission.contact = m_contact.trimmed();
    for (const Image &image : std::as_const(m_images))
        submission.images.append({ image.bytes, image.fileName });
    QPointer<FeedbackFormController> self(this);
    // Copied out of the object so that the result can still be announced if the form is closed
    // during the send.
    const Translator translate = m_services.translate;
    const auto notifyFn = m_services.notify;
    std::optional<FeedbackApi::Answer> answer;
    try {
        answer = co_await m_services.send(std::move(submission));
    } catch (const std::exception &e) {
        Log::warning(u"Feedback submit error: "_s + QString::fromUtf8(e.what()));
    } catch (...) {
        Log::warning(u"Feedback submit error"_s);
    }
    // An exception leaves the answer empty and ends in the general failure text; a refusal uses
    // the service's own message when it has one.
    QString message;
    if (answer && answer->accepted)
        message = translate(u"feedback.submitSuccess"_s);
    else if (answer && answer->message)
        message = *answer->message;
    else
        message = translate(u"feedback.submitFailed"_s);
    if (notifyFn)
        notifyFn(message);
    if (!self)
        co_return;
    // The text and pictures are left in place, so a failed submission can be tried again as it
    // stands.
    m_submitting = false;
    Q_EMIT formChanged();
    if (answer && answer->accepted)
        Q_EMIT submitted();
}
