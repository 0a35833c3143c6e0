#pragma once

#include <QTranslator>
#include <functional>

// What qsTr("group.name") gives in QML: the key's text in the current language. The app object
// installs it and has the engines re-evaluate every qsTr binding when the language changes,
// so QML needs nothing but qsTr. Keys without a text fall through to Qt (the key itself).
class KeyTranslator : public QTranslator {
    Q_OBJECT
public:
    using Lookup = std::function<QString(const QString &key)>;
    explicit KeyTranslator(Lookup lookup, QObject *parent = nullptr);

    QString translate(const char *context, const char *sourceText, const char *disambiguation = nullptr,
        int n = -1) const override;
    bool isEmpty() const override { return false; }

private:
    Lookup m_lookup;
};
