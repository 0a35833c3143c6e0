#pragma once

#include "features/vocabulary/vocabulary_controller.h"

#include <QObject>
#include <QQmlEngine>
#include <QStringList>
#include <QUrl>
#include <QtQml/qqmlregistration.h>

// What the Vocabulary tab gets from the service graph. The vocabulary controller is made on
// first use and registered in the service locator (the episode page's notes section finds the
// same one); it follows the session and the enhanced-dictionary switch and is joined to the
// dictionary card.
class VocabularyScreens : public QObject {
    Q_OBJECT
    QML_ELEMENT
    QML_SINGLETON
    Q_PROPERTY(bool signedIn READ signedIn NOTIFY signedInChanged)
    // The notes list page when it exists, else empty (the notes segment shows the dashboard).
    Q_PROPERTY(QString notesListUrl READ notesListUrl CONSTANT)
    // Whether the review and word list pages exist; their actions hide until then.
    Q_PROPERTY(bool reviewAvailable READ reviewAvailable CONSTANT)
    Q_PROPERTY(bool listAvailable READ listAvailable CONSTANT)
    // The locale's one-letter weekday names, Sunday first.
    Q_PROPERTY(QStringList narrowWeekdays READ narrowWeekdays NOTIFY localeChanged)
public:
    explicit VocabularyScreens(QObject *parent = nullptr);
    static VocabularyScreens *create(QQmlEngine *, QJSEngine *);

    // The registered controller, made, registered and started when missing.
    static VocabularyController *ensureController();
    // What a new controller gets from the registered services.
    static VocabularyController::Services services();

    bool signedIn() const;
    static QString notesListUrl();
    static bool reviewAvailable();
    static bool listAvailable();
    QStringList narrowWeekdays() const;

    Q_INVOKABLE VocabularyController *controller() const { return ensureController(); }
    Q_INVOKABLE void requireLogin() const;
    Q_INVOKABLE void openReview() const;
    // The overview's rows (-1: all words): the word list with that filter.
    Q_INVOKABLE void openList(int group) const;
    Q_INVOKABLE void clearTabPane() const;

Q_SIGNALS:
    void signedInChanged();
    void localeChanged();
};
