#pragma once

#include "models/moderation_models.h"

#include <QCoro/QCoroTask>
#include <QObject>
#include <QPointer>
#include <QVariantList>
#include <QtQml/qqmlregistration.h>

#include <exception>
#include <functional>

class PodcastDebugApi;
class TakedownService;

namespace ModerationErrors {
// "devMode.langTag.unauthorized" for an API answer of 401, else `fallbackKey`; with
// `invalidKey` set, a 400 answer gives it.
QString key(std::exception_ptr error, const QString &fallbackKey, const QString &invalidKey = {});
} // namespace ModerationErrors

// What the moderation screens reach; the wiring fills it.
struct ModerationServices {
    QPointer<PodcastDebugApi> api;
    QPointer<TakedownService> takedowns; // none: no list to refresh
    std::function<void(const QString &messageKey)> notice; // replacing a notice on screen
    std::function<void(const QString &showId)> openShow;
    std::function<void(const QString &rssGuid, const QString &showId)> openEpisode;
    std::function<bool()> debugTokenMissing; // developer mode registered and no token
};

// The two actions every screen uses after its dialogs have answered: the take-down was sent
// (refresh, then "Taken down"), and restoring (the request, refresh, then "Restored"). A
// notice shows only while the owner is alive.
class TakedownActions : public QObject {
    Q_OBJECT
    QML_ELEMENT
    QML_UNCREATABLE("made by LinkScreens.createTakedownActions")
    Q_PROPERTY(bool busy READ busy NOTIFY busyChanged)
public:
    TakedownActions(ModerationServices services, QObject *parent = nullptr);

    bool busy() const { return m_busy; }
    QCoro::Task<> tookDown();
    QCoro::Task<bool> restore(TakedownKind kind, QString showId, QString rssGuid);
    Q_INVOKABLE void afterTakedown() { tookDown(); }
    // kind "show" or "episode".
    Q_INVOKABLE void restoreItem(const QString &kind, const QString &showId, const QString &rssGuid);

Q_SIGNALS:
    void busyChanged();
    void restored(const QString &kind, const QString &showId, const QString &rssGuid);

private:
    QCoro::Task<> refreshList();
    ModerationServices m_services;
    bool m_busy = false;
};

// The take-down dialog: the reason (at most 200 characters) and the request.
class TakedownDialogController : public QObject {
    Q_OBJECT
    QML_ELEMENT
    QML_UNCREATABLE("made by LinkScreens.createTakedownDialog")
    Q_PROPERTY(QString titleKey READ titleKey CONSTANT)
    Q_PROPERTY(QString reason READ reason WRITE setReason NOTIFY changed)
    Q_PROPERTY(bool submitting READ submitting NOTIFY changed)
    Q_PROPERTY(QString errorKey READ errorKey NOTIFY changed)
    Q_PROPERTY(int maxReasonLength READ maxReasonLength CONSTANT)
public:
    static constexpr int maxReason = 200;
    TakedownDialogController(ModerationServices services, TakedownKind kind, QString showId, QString rssGuid,
        QString title, QObject *parent = nullptr);

    QString titleKey() const;
    QString reason() const { return m_reason; }
    // Longer text is cut to 200 characters (never splitting a surrogate pair).
    void setReason(const QString &reason);
    bool submitting() const { return m_submitting; }
    QString errorKey() const { return m_errorKey; }
    int maxReasonLength() const { return maxReason; }

    QCoro::Task<bool> submitTask();
    Q_INVOKABLE void submit() { submitTask(); }

Q_SIGNALS:
    void changed();
    // The backend took it down: the dialog closes with true.
    void succeeded();

private:
    ModerationServices m_services;
    TakedownKind m_kind;
    QString m_showId;
    QString m_guid;
    QString m_title;
    QString m_reason;
    bool m_submitting = false;
    QString m_errorKey;
};

// "/settings/takedowns": every takedown, restore without asking, open the item.
class TakedownManagementController : public QObject {
    Q_OBJECT
    QML_ELEMENT
    QML_UNCREATABLE("made by LinkScreens.createTakedownManagement")
    // [{key, kind, showId, rssGuid, title (the guid when empty), subtitleKind, showTitle,
    //   createdAt (date or undefined), reason, coverUrl}]
    Q_PROPERTY(QVariantList items READ items NOTIFY changed)
    Q_PROPERTY(bool loading READ loading NOTIFY changed)
    Q_PROPERTY(QString errorKey READ errorKey NOTIFY changed)
    // "loading", "message" or "list".
    Q_PROPERTY(QString body READ body NOTIFY changed)
    Q_PROPERTY(QString messageKey READ messageKey NOTIFY changed)
public:
    TakedownManagementController(ModerationServices services, QObject *parent = nullptr);

    QVariantList items() const;
    const QList<TakedownItem> &entries() const { return m_items; }
    bool loading() const { return m_loading; }
    QString errorKey() const { return m_errorKey; }
    QString body() const;
    QString messageKey() const;

    QCoro::Task<> loadTask();
    Q_INVOKABLE void load() { loadTask(); }
    QCoro::Task<bool> restoreTask(int index);
    Q_INVOKABLE void restore(int index) { restoreTask(index); }
    Q_INVOKABLE void open(int index);
    TakedownActions *actions() const { return m_actions; }

Q_SIGNALS:
    void changed();

private:
    ModerationServices m_services;
    TakedownActions *m_actions;
    QList<TakedownItem> m_items;
    bool m_loading = true;
    QString m_errorKey;
};

// The two show tag dialogs share their frame: load, the saving flag, the two error texts.
class ShowTagDialogController : public QObject {
    Q_OBJECT
    QML_ELEMENT
    QML_UNCREATABLE("the frame of the two tag dialogs")
    Q_PROPERTY(bool loading READ loading NOTIFY changed)
    Q_PROPERTY(bool saving READ saving NOTIFY changed)
    Q_PROPERTY(bool loaded READ loaded NOTIFY changed)
    Q_PROPERTY(QString loadErrorKey READ loadErrorKey NOTIFY changed)
    Q_PROPERTY(QString saveErrorKey READ saveErrorKey NOTIFY changed)
    Q_PROPERTY(bool tokenMissing READ tokenMissing CONSTANT)
    Q_PROPERTY(bool canSave READ canSave NOTIFY changed)
    Q_PROPERTY(QString showTitle READ showTitle NOTIFY changed)
public:
    ShowTagDialogController(ModerationServices services, QString showId, QObject *parent = nullptr);

    bool loading() const { return m_loading; }
    bool saving() const { return m_saving; }
    bool loaded() const { return m_loaded; }
    QString loadErrorKey() const { return m_loadErrorKey; }
    QString saveErrorKey() const { return m_saveErrorKey; }
    bool tokenMissing() const;
    bool canSave() const { return m_loaded && !m_loading && !m_saving && m_loadErrorKey.isEmpty(); }
    virtual QString showTitle() const = 0;

    QCoro::Task<> loadTask();
    Q_INVOKABLE void load() { loadTask(); }
    QCoro::Task<bool> saveTask();
    Q_INVOKABLE void save() { saveTask(); }

Q_SIGNALS:
    void changed();
    void saved();

protected:
    virtual QCoro::Task<> fetch() = 0;
    virtual QCoro::Task<> send() = 0;
    virtual QString invalidKey() const { return {}; }
    ModerationServices m_services;
    QString m_showId;

private:
    bool m_loading = true;
    bool m_saving = false;
    bool m_loaded = false;
    QString m_loadErrorKey;
    QString m_saveErrorKey;
};

class ShowDaiTagDialogController : public ShowTagDialogController {
    Q_OBJECT
    QML_ELEMENT
    QML_UNCREATABLE("made by LinkScreens.createShowDaiTagDialog")
    // "", "yes" or "no".
    Q_PROPERTY(QString selected READ selected WRITE setSelected NOTIFY changed)
public:
    using ShowTagDialogController::ShowTagDialogController;
    QString selected() const { return m_selected; }
    void setSelected(const QString &value);
    QString showTitle() const override { return m_tag.title; }
    const ShowDaiTag &tag() const { return m_tag; }
    // The votes line's values ({yes, yesThreshold, no, noThreshold}) and the verdict's label key
    // (stateKey), for the texts.
    Q_INVOKABLE QVariantMap votes() const;
    static QString stateLabelKey(ShowDaiState state);

protected:
    QCoro::Task<> fetch() override;
    QCoro::Task<> send() override;

private:
    ShowDaiTag m_tag;
    QString m_selected;
};

class ShowLangTagDialogController : public ShowTagDialogController {
    Q_OBJECT
    QML_ELEMENT
    QML_UNCREATABLE("made by LinkScreens.createShowLangTagDialog")
    Q_PROPERTY(QString langTarget READ langTarget WRITE setLangTarget NOTIFY changed)
    Q_PROPERTY(QString langFrom READ langFrom WRITE setLangFrom NOTIFY changed)
    // The feed's language, or "—".
    Q_PROPERTY(QString rssLanguage READ rssLanguage NOTIFY changed)
public:
    using ShowTagDialogController::ShowTagDialogController;
    QString langTarget() const { return m_target; }
    QString langFrom() const { return m_from; }
    void setLangTarget(const QString &v);
    void setLangFrom(const QString &v);
    QString rssLanguage() const;
    QString showTitle() const override { return m_tag.title; }

protected:
    QCoro::Task<> fetch() override;
    QCoro::Task<> send() override;
    QString invalidKey() const override { return QStringLiteral("devMode.langTag.invalid"); }

private:
    ShowLangTag m_tag;
    QString m_target;
    QString m_from;
};
