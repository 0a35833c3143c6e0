#pragma once

#include <QCoro/QCoroTask>
#include <QObject>
#include <QVariant>

// The platform's speech synthesis as the speaker drives it. Answers follow the engines' own
// convention: 1 or true is success, anything else a refusal or failure.
class SpeechEngine : public QObject {
    Q_OBJECT
public:
    using QObject::QObject;

    virtual QCoro::Task<> stop() = 0;
    // `language` is a BCP 47 tag ("en-GB", "en-US").
    virtual QCoro::Task<QVariant> setLanguage(QString language) = 0;
    virtual QCoro::Task<QVariant> speak(QString text) = 0;

    static bool succeeded(const QVariant &answer)
    {
        if (answer.typeId() == QMetaType::Bool)
            return answer.toBool();
        bool ok = false;
        return answer.typeId() != QMetaType::QString && answer.toInt(&ok) == 1 && ok;
    }

Q_SIGNALS:
    void errorOccurred(const QString &message);
};
