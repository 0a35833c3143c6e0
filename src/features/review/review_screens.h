#pragma once

#include "features/review/review_controller.h"
#include "features/review/vocab_detail_controller.h"

#include <QObject>
#include <QQmlEngine>
#include <QtQml/qqmlregistration.h>

// The review and word pages' controllers from the service graph. Each page owns its own:
// a word page's controller is made for that page's id, never shared with another page.
class ReviewScreens : public QObject {
    Q_OBJECT
    QML_ELEMENT
    QML_SINGLETON
public:
    explicit ReviewScreens(QObject *parent = nullptr);
    static ReviewScreens *create(QQmlEngine *, QJSEngine *);

    static ReviewController::Services reviewServices();
    static VocabDetailController::Services detailServices();

    // Started (the due list loads) and owned by `owner`.
    Q_INVOKABLE static ReviewController *createReview(
        const QVariant &routeArgument, int navId, QObject *owner);
    // `routeArgument`: the saved word's id as text.
    Q_INVOKABLE static VocabDetailController *createVocabDetail(
        const QVariant &routeArgument, int navId, QObject *owner);
    // The review page is closing: the vocabulary tab reloads its groups and due count.
    Q_INVOKABLE static void reviewClosed(ReviewController *controller);
    Q_INVOKABLE static void detailClosed(VocabDetailController *controller);
    Q_INVOKABLE static void openDetail(const QString &vocabId);
    Q_INVOKABLE static QString highlightHtml(
        const QString &sentence, const QString &word, const QString &color);
};
