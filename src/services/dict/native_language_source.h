#pragma once

#include <QObject>
#include <QString>

#include <optional>

// The learner's native language ("zh-Hans", "ja"), as the dictionary services need it. The
// language settings service provides it; tests use a plain fake.
class NativeLanguageSource : public QObject {
    Q_OBJECT
public:
    using QObject::QObject;
    virtual std::optional<QString> nativeLanguage() const = 0;

Q_SIGNALS:
    void nativeLanguageChanged();
};
