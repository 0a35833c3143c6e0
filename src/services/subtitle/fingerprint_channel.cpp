/*
 * Fetches a local file's audio peaks from the host as raw bytes and, as a separate step, matches
 * such bytes against a reference file off the calling thread, both handing back futures.
 */
#include "fingerprint_channel.h"

#include "channel_names.h"
#include "method_channel.h"
#include "services/logger/log.h"

#include <QPromise>
#include <QtConcurrent/QtConcurrentRun>
#include <memory>

using namespace Qt::StringLiterals;

AudioFingerprintClient::AudioFingerprintClient(ChannelMessenger *messenger, QObject *parent)
    : QObject(parent)
    , m_channel(new MethodChannel(messenger, ChannelNames::audioFingerprint, ChannelSide::Library, this))
{ }

AudioFingerprintClient::~AudioFingerprintClient() = default;

QFuture<std::optional<QByteArray>> AudioFingerprintClient::extractPeaksViaChannel(const QString &path)
{
    // QPromise can only be moved; sharing it keeps the capturing lambda copyable.
    auto promise = std::make_shared<QPromise<std::optional<QByteArray>>>();
    QFuture<std::optional<QByteArray>> future = promise->future();
    // Started before the call, so even a reply delivered during invokeMethod finds the promise
    // running.
    promise->start();
    m_channel->invokeMethod(
        u"extractPeaks"_s, QVariantMap { { u"path"_s, path } }, [promise](const MethodResult &r) {
            std::optional<QByteArray> bytes;
            // The type is checked first because toByteArray() would also convert a string. A reply
            // that is neither success nor error leaves `bytes` empty without a log line.
            if (r.isSuccess() && r.value.typeId() == QMetaType::QByteArray)
                bytes = r.value.toByteArray();
            else if (r.isError())
                Log::warning(u"[Fingerprint] extractPeaks failed code="_s + r.errorCode);
            else if (r.isSuccess())
                Log::warning(u"[Fingerprint] extractPeaks replied without bytes"_s);
            // Failures also add a result, an empty optional. A promise released unfinished instead
            // cancels the future with no result, so check for one before calling result().
            promise->addResult(bytes);
            promise->finish();
        });
    // The channel drops its callback when this client goes away; the promise then finishes
    // empty when its last reference is released.
    return future;
}

QFuture<std::optional<FingerprintAlignment>> matchFingerprint(bool fullRound, const QByteArray &peaksReply,
    std::optional<qint64> playerDurationMs, const QByteArray &referenceFile,
    std::optional<qint64> transcriptDurationMs)
{
    // Captured by value, since the referenced arguments may be gone when the worker runs;
    // QByteArray copies share their data.
    return QtConcurrent::run([=] {
        return FingerprintMatcher::matchBytes(
            fullRound, peaksReply, playerDurationMs, referenceFile, transcriptDurationMs);
    });
}
