#pragma once

#include <QObject>
#include <QPointer>
#include <QtQml/qqmlregistration.h>

#include <functional>
#include <optional>

class TranscriptStatusStore;

// Whether a ready transcript lacks a translation into the learner's native language (the
// outlined captions icon). The native language is zh-Hans when none is known.
bool transcriptOriginalOnly(const TranscriptStatusStore *store, const QString &showId, const QString &guid,
    const std::optional<QString> &nativeLang);

// The transcript badge's inputs for any episode row, read from the status store. Bindings read
// `revision` so they re-evaluate when statuses arrive or the native language changes.
class TranscriptBadgeSource : public QObject {
    Q_OBJECT
    QML_ELEMENT
    QML_UNCREATABLE("ShowScreens.transcriptBadges is the one")
    Q_PROPERTY(int revision READ revision NOTIFY revisionChanged)
public:
    using NativeLangFn = std::function<std::optional<QString>()>;
    // `store` may be null: every badge is "none".
    TranscriptBadgeSource(TranscriptStatusStore *store, NativeLangFn nativeLang, QObject *parent = nullptr);

    int revision() const { return m_revision; }
    // "none", "queued", "processing" or "ready" ("none" while nothing is known).
    Q_INVOKABLE QString statusName(const QString &showId, const QString &guid) const;
    Q_INVOKABLE bool originalOnly(const QString &showId, const QString &guid) const;
    // The native language changed (the wiring calls it).
    void bump();

Q_SIGNALS:
    void revisionChanged();

private:
    QPointer<TranscriptStatusStore> m_store;
    NativeLangFn m_nativeLang;
    int m_revision = 0;
};
