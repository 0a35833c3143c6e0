#pragma once

#include <QObject>
#include <QPointer>
#include <QString>
#include <QtQml/qqmlregistration.h>

#include <QCoro/QCoroTask>

#include <functional>

class MinorModeService;
struct MinorModeDisableAttemptResult;

// "/settings/minor-mode": one row that switches minor mode on (setting the PIN the first
// time) or off, asking for the PIN through the sheet the page opens on pinRequested.
class MinorModePageController : public QObject {
    Q_OBJECT
    QML_ELEMENT
    QML_UNCREATABLE("made by MinorModeScreens.createMinorModePage")
    Q_PROPERTY(bool enabled READ enabled NOTIFY enabledChanged)
    Q_PROPERTY(bool available READ available CONSTANT)
public:
    struct Services {
        QPointer<MinorModeService> minorMode;
        std::function<QCoro::Task<>()> sweep; // explicit content out of playback
        // The page's toast: a message key; `minutes` >= 0 fills "@minutes".
        std::function<void(const QString &messageKey, int minutes)> toast;
    };
    explicit MinorModePageController(Services services, QObject *parent = nullptr);

    bool enabled() const;
    bool available() const { return !m_services.minorMode.isNull(); }

    // The row: switch off when on, on when off.
    Q_INVOKABLE void activate();
    // The sheet's answer to the last pinRequested; an empty text means dismissed.
    Q_INVOKABLE void pinEntered(const QString &pin);
    Q_INVOKABLE void pinDismissed();
    QCoro::Task<> submitPin(QString pin);

Q_SIGNALS:
    void enabledChanged();
    // confirmTitleKey empty: ask once.
    void pinRequested(const QString &titleKey, const QString &confirmTitleKey);

private:
    enum class Pending { None, Enable, Disable };
    void toastLocked(const MinorModeDisableAttemptResult &result);
    Services m_services;
    Pending m_pending = Pending::None;
};

// The PIN sheet's steps: one entry, or a new PIN entered twice.
class MinorModePinSheetController : public QObject {
    Q_OBJECT
    QML_ELEMENT
    QML_UNCREATABLE("made by MinorModeScreens.createPinSheet")
    Q_PROPERTY(QString titleKey READ titleKey NOTIFY stepChanged)
    Q_PROPERTY(QString errorKey READ errorKey NOTIFY errorKeyChanged)
    Q_PROPERTY(bool confirming READ confirming NOTIFY stepChanged)
public:
    MinorModePinSheetController(QString titleKey, QString confirmTitleKey, QObject *parent = nullptr);

    QString titleKey() const { return confirming() ? m_confirmTitleKey : m_titleKey; }
    QString errorKey() const { return m_errorKey; }
    bool confirming() const { return m_first.has_value(); }

    // The field's text; accepted(pin) closes the sheet, clearField() empties and refocuses it.
    Q_INVOKABLE void submit(const QString &text);

Q_SIGNALS:
    void stepChanged();
    void errorKeyChanged();
    void accepted(const QString &pin);
    void clearField();

private:
    void setError(const QString &key);
    QString m_titleKey;
    QString m_confirmTitleKey;
    std::optional<QString> m_first;
    QString m_errorKey;
};

// The launch prompt's three answers.
class MinorModePromptController : public QObject {
    Q_OBJECT
    QML_ELEMENT
    QML_UNCREATABLE("made by MinorModeScreens.createLaunchPrompt")
public:
    struct Services {
        QPointer<MinorModeService> minorMode;
        std::function<void()> openMinorModePage; // the settings tab, then the page in it
    };
    explicit MinorModePromptController(Services services, QObject *parent = nullptr);

    // "enable", "later" or "never".
    Q_INVOKABLE void answer(const QString &choice);

private:
    Services m_services;
};
