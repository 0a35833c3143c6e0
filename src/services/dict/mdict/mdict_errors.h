#pragma once

#include <QException>
#include <QString>
#include <QVariantMap>

// Failures of opening and importing MDict dictionaries. All are QExceptions, so they cross
// QtConcurrent workers with their type intact.

// A refusal the user is told about: `key` is a translation key of the "mdict." group, `params` fills
// its "@name" placeholders.
class MdictImportException : public QException {
public:
    explicit MdictImportException(QString key, QVariantMap params = {})
        : m_key(std::move(key))
        , m_params(std::move(params))
        , m_what(m_key.toUtf8())
    { }
    QString key() const { return m_key; }
    QVariantMap params() const { return m_params; }
    // The English text of the few keys a reader raises; other keys come back as they are.
    QString text() const
    {
        if (m_key == QLatin1String("mdict.unsupportedFormat"))
            return QStringLiteral(
                "Password-protected, MDict 3.0 or unsupported compression formats cannot be imported.");
        return m_key;
    }
    const char *what() const noexcept override { return m_what.constData(); }
    void raise() const override { throw *this; }
    MdictImportException *clone() const override { return new MdictImportException(*this); }

private:
    QString m_key;
    QVariantMap m_params;
    QByteArray m_what;
};

// The import stopped because it was cancelled, a replacement was declined, or it could not start.
// Never shown.
class MdictImportCancelled : public QException {
public:
    const char *what() const noexcept override { return "MDict import cancelled"; }
    void raise() const override { throw *this; }
    MdictImportCancelled *clone() const override { return new MdictImportCancelled(*this); }
};

// A file-system failure during an import (unreadable source, full disk, failed write).
class MdictFileError : public QException {
public:
    explicit MdictFileError(QString message)
        : m_message(std::move(message))
        , m_what(m_message.toUtf8())
    { }
    QString message() const { return m_message; }
    const char *what() const noexcept override { return m_what.constData(); }
    void raise() const override { throw *this; }
    MdictFileError *clone() const override { return new MdictFileError(*this); }

private:
    QString m_message;
    QByteArray m_what;
};
