#pragma once

#include <QCoro/QCoroTask>
#include <QObject>
#include <QString>
#include <QtQml/qqmlregistration.h>

#include <exception>
#include <functional>

// "/phone-link": adds a phone number to the signed-in account. First the number (a code is sent
// to it), then the six-digit code; a verified code closes the page. Nothing is sent for an
// invalid number or an incomplete code.
class PhoneLinkController : public QObject {
    Q_OBJECT
    QML_ELEMENT
    QML_UNCREATABLE("made by AccountLinkScreens.createPhoneLinkPage")
    Q_PROPERTY(QString phone READ phone WRITE setPhone NOTIFY phoneChanged)
    Q_PROPERTY(QString code READ code WRITE setCode NOTIFY codeChanged)
    Q_PROPERTY(bool codeSent READ codeSent NOTIFY codeSentChanged)
    Q_PROPERTY(bool busy READ busy NOTIFY busyChanged)
    Q_PROPERTY(bool canPop READ canPop NOTIFY busyChanged)
    Q_PROPERTY(QString errorKey READ errorKey NOTIFY errorChanged)
public:
    static constexpr int phoneMaxLength = 11;
    static constexpr int codeLength = 6;

    struct Services {
        std::function<bool(const QString &)> isValidPhone;
        std::function<QString(const QString &)> formatPhone;
        std::function<QCoro::Task<>(QString phone)> sendCode;
        std::function<QCoro::Task<>(QString phone, QString code)> verify;
        std::function<QString(std::exception_ptr)> errorKey;
        std::function<void()> close;
    };

    explicit PhoneLinkController(Services services, QObject *parent = nullptr);

    QString phone() const { return m_phone; }
    // Digits only, at most 11 (the field's filter, also for pasted text).
    void setPhone(const QString &phone);
    QString code() const { return m_code; }
    void setCode(const QString &code);
    bool codeSent() const { return m_codeSent; }
    bool busy() const { return m_busy; }
    bool canPop() const { return !m_busy; }
    QString errorKey() const { return m_errorKey; }

    static QString digitsOnly(const QString &text, int maxLength);

    Q_INVOKABLE void submit();
    QCoro::Task<> runSubmit();
    // Back or Escape: closes the page, not while busy.
    Q_INVOKABLE void leave();
    // "Resend or change number": back to the number (not while busy).
    Q_INVOKABLE void changeNumber();

Q_SIGNALS:
    void phoneChanged();
    void codeChanged();
    void codeSentChanged();
    void busyChanged();
    void errorChanged();

private:
    void setBusy(bool busy);
    void setError(const QString &key);

    Services m_services;
    QString m_phone;
    QString m_code;
    bool m_codeSent = false;
    bool m_busy = false;
    QString m_errorKey;
};
