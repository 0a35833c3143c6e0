#pragma once

#include <QLocale>
#include <QString>
#include <QVariantMap>
#include <functional>

// How code below the app reaches the user's texts: a key (with "{name}" parameters) to the text
// in the language in force, and that language. The wiring builds it from the locale service;
// an empty one gives the keys themselves and English.
struct Translator {
    std::function<QString(const QString &key, const QVariantMap &params)> lookup;
    std::function<QLocale()> locale;

    QString operator()(const QString &key, const QVariantMap &params = {}) const
    {
        return lookup ? lookup(key, params) : key;
    }
    QLocale currentLocale() const
    {
        return locale ? locale() : QLocale(QLocale::English, QLocale::UnitedStates);
    }
};
