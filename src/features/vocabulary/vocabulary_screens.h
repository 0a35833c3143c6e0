#pragma once

#include "features/vocabulary/vocabulary_controller.h"
#include "utils/translator.h"

#include <QCoro/QCoroTask>
#include <QObject>
#include <QStringList>
#include <QUrl>
#include <QtQml/qqmlregistration.h>

#include <functional>

class AuthController;
class QJSEngine;
class QQmlEngine;
class VocabularyHolder;

// What the Vocabulary tab uses of the service graph.
struct VocabularyScreensInputs {
    VocabularyHolder *vocabulary = nullptr; // none: the tab shows no words
    AuthController *auth = nullptr; // its session changes move `signedIn`
    std::function<bool()> signedIn;
    std::function<QCoro::Task<bool>()> requireLogin; // none: nothing opens
    Translator translate;
};

// The Vocabulary tab's screens. The tab, the word pages and the notes section share one
// vocabulary controller, the graph's VocabularyHolder, made on first use. Built by the service
// graph; QML's `VocabularyScreens` singleton is the instance the graph built.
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
    using Inputs = VocabularyScreensInputs;
    explicit VocabularyScreens(Inputs inputs, QObject *parent = nullptr);
    // The one the graph installed (see BuiltScreens).
    static VocabularyScreens *create(QQmlEngine *, QJSEngine *);
    static void install(VocabularyScreens *screens);
    static VocabularyScreens *installed();

    bool signedIn() const;
    static QString notesListUrl();
    static bool reviewAvailable();
    static bool listAvailable();
    QStringList narrowWeekdays() const;

    // The shared controller, made and started on the first ask; none without the holder.
    Q_INVOKABLE VocabularyController *controller() const;
    Q_INVOKABLE void requireLogin() const;
    Q_INVOKABLE void openReview() const;
    // The overview's rows (-1: all words): the word list with that filter.
    Q_INVOKABLE void openList(int group) const;
    Q_INVOKABLE void clearTabPane() const;

Q_SIGNALS:
    void signedInChanged();
    void localeChanged();

private:
    Inputs m_in;
};
