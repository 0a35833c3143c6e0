#pragma once

#include <QCoro/QCoroTask>
#include <QObject>
#include <QPointer>
#include <QtQml/qqmlregistration.h>
#include <functional>

class LanguageSettingsService;

// The onboarding page's state: the native language picked on screen (stored only by the
// button) and the single-entry completion that stores it, marks onboarding done and opens home.
class OnboardingController : public QObject {
    Q_OBJECT
    QML_ELEMENT
    QML_UNCREATABLE("made by StartScreens")
    Q_PROPERTY(QString selectedNativeLang READ selectedNativeLang NOTIFY selectedNativeLangChanged)
    Q_PROPERTY(bool submitting READ submitting NOTIFY submittingChanged)
public:
    // `goHome` replaces the whole stack with "/home"; it may throw, and the page then stays.
    OnboardingController(
        LanguageSettingsService *settings, std::function<void()> goHome, QObject *parent = nullptr);

    QString selectedNativeLang() const;
    bool submitting() const { return m_submitting; }

    Q_INVOKABLE void selectNativeLang(const QString &lang);
    QCoro::Task<> complete();
    // The button: a failure is logged and the page stays for another try.
    Q_INVOKABLE void requestComplete();

Q_SIGNALS:
    void selectedNativeLangChanged();
    void submittingChanged();

private:
    void setSubmitting(bool v);
    QPointer<LanguageSettingsService> m_settings;
    std::function<void()> m_goHome;
    mutable QString m_selected; // empty until first read
    bool m_submitting = false;
    bool m_done = false;
};
