#pragma once

#include <QObject>
#include <QString>
#include <QtQml/qqmlregistration.h>

// What a search field drives: the show search and the in-show episode search implement it.
class SearchFieldController : public QObject {
    Q_OBJECT
    QML_ELEMENT
    QML_UNCREATABLE("an interface of the search controllers")
    Q_PROPERTY(QString query READ query NOTIFY queryChanged)
public:
    using QObject::QObject;

    virtual QString query() const = 0;
    // The field's text; `isComposing` while an input method still composes it.
    Q_INVOKABLE virtual void onQueryChanged(const QString &text, bool isComposing = false) = 0;
    // The keyboard's search action.
    Q_INVOKABLE virtual void submit() = 0;
    Q_INVOKABLE virtual void clearQuery() = 0;

Q_SIGNALS:
    void queryChanged();
};
