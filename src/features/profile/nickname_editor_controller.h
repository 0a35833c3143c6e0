#pragma once

#include <QObject>
#include <QPointer>
#include <QtQml/qqmlregistration.h>
#include <functional>

class ProfileController;

// The nickname sheet's state: the field's text (filled with the raw nickname), the error under
// it and the saving flag. Lives only while the sheet is open.
class NicknameEditorController : public QObject {
    Q_OBJECT
    QML_ELEMENT
    QML_UNCREATABLE("comes from ProfileScreens")
    Q_PROPERTY(QString text READ text WRITE setText NOTIFY textChanged)
    Q_PROPERTY(QString error READ error NOTIFY errorChanged)
    Q_PROPERTY(bool saving READ saving NOTIFY savingChanged)
    Q_PROPERTY(int maxChars READ maxChars CONSTANT)
public:
    // `onSaved` shows the "Saved" notice.
    NicknameEditorController(
        ProfileController *profile, std::function<void()> onSaved, QObject *parent = nullptr);

    QString text() const { return m_text; }
    void setText(const QString &text);
    QString error() const { return m_error; }
    bool saving() const { return m_saving; }
    int maxChars() const;

    // Checks and saves; `saved` is emitted (and the sheet closes) only on success. A refused
    // save keeps the sheet open with its text and no message.
    Q_INVOKABLE void save();

Q_SIGNALS:
    void textChanged();
    void errorChanged();
    void savingChanged();
    void saved();

private:
    void setError(const QString &error);
    void setSaving(bool saving);

    QPointer<ProfileController> m_profile;
    std::function<void()> m_onSaved;
    QString m_text;
    QString m_error;
    bool m_saving = false;
};
