#pragma once

#include "models/subtitle_correction.h"

#include <QColor>
#include <QCoro/QCoroTask>
#include <QObject>
#include <QSet>
#include <QVariantList>
#include <QVariantMap>
#include <QtQml/qqmlregistration.h>
#include <functional>

// The developer page that moderates subtitle corrections: the backend's groups of identical
// proposals by status, each shown against its line, approved or rejected one group at a time,
// with a jump to the episode at that line. Answers for a status no longer shown, or that
// arrive after the page closed, are dropped.
class CorrectionReviewController : public QObject {
    Q_OBJECT
    QML_ELEMENT
    QML_UNCREATABLE("the app makes the page's controller")
    // 0 pending, 1 approved, 2 rejected.
    Q_PROPERTY(int status READ status NOTIFY changed)
    Q_PROPERTY(bool loading READ loading NOTIFY changed)
    // A translation key, or empty.
    Q_PROPERTY(QString errorKey READ errorKey NOTIFY changed)
    // One map per card: id, heading, facts, before, after (styled text), canApprove, canReject,
    // busy.
    Q_PROPERTY(QVariantList cards READ cards NOTIFY changed)
    // The colours of the marked words, set by the page from the theme.
    Q_PROPERTY(QColor mutedColor READ mutedColor WRITE setMutedColor NOTIFY changed)
    Q_PROPERTY(QColor accentColor READ accentColor WRITE setAccentColor NOTIFY changed)
public:
    using Translate = std::function<QString(const QString &key, const QVariantMap &params)>;
    struct Services {
        std::function<QCoro::Task<QList<SubtitleCorrectionGroup>>(SubtitleCorrectionStatus)> list;
        std::function<QCoro::Task<>(QString groupId, bool approve)> review;
        // Opens the episode player at the group's line; the group has an episode with audio.
        std::function<void(const SubtitleCorrectionGroup &)> openEpisode;
        std::function<void(const QString &message)> notify;
        Translate translate; // none: the keys themselves
    };
    explicit CorrectionReviewController(Services services, QObject *parent = nullptr);

    // "62:05"; below 0 "0:00".
    static QString clockText(qint64 startMs);
    struct Piece {
        QString text;
        bool marked = false;
        bool operator==(const Piece &) const = default;
    };
    // `line` cut into plain and marked pieces at every occurrence of `mark` (none overlap).
    static QList<Piece> markOccurrences(const QString &line, const QString &mark);
    // The text after the correction: every `k` replaced by `v`.
    static QString corrected(const QString &context, const QString &k, const QString &v);
    // "401" gives the unauthorised text; anything else the fallback.
    static QString messageKeyFor(std::exception_ptr error, const QString &fallbackKey);

    int status() const { return int(m_status); }
    bool loading() const { return m_loading; }
    QString errorKey() const { return m_errorKey; }
    QVariantList cards() const;
    QList<SubtitleCorrectionGroup> groups() const { return m_groups; }
    QColor mutedColor() const { return m_muted; }
    void setMutedColor(const QColor &c);
    QColor accentColor() const { return m_accent; }
    void setAccentColor(const QColor &c);

    QCoro::Task<> load();
    QCoro::Task<> review(QString groupId, bool approve);

    Q_INVOKABLE void reload() { load(); }
    Q_INVOKABLE void chooseStatus(int status);
    Q_INVOKABLE void approve(const QString &groupId) { review(groupId, true); }
    Q_INVOKABLE void reject(const QString &groupId) { review(groupId, false); }
    Q_INVOKABLE void jump(const QString &groupId);

Q_SIGNALS:
    void changed();

private:
    QString tr(const QString &key, const QVariantMap &params = {}) const;
    QString styled(const QString &prefix, const QList<Piece> &pieces, bool before) const;

    Services m_services;
    SubtitleCorrectionStatus m_status = SubtitleCorrectionStatus::Pending;
    QList<SubtitleCorrectionGroup> m_groups;
    QString m_errorKey;
    bool m_loading = true;
    QSet<QString> m_busy;
    QColor m_muted = QColor(0x88, 0x88, 0x88);
    QColor m_accent = QColor(0x3b, 0x82, 0xf6);
};
