#pragma once

#include "features/corrections/correction_review_controller.h"
#include "utils/translator.h"

#include <QObject>
#include <QtQml/qqmlregistration.h>

class PodcastDebugApi;
class QJSEngine;
class QQmlEngine;

// What the correction review page uses of the service graph.
struct CorrectionsScreensInputs {
    PodcastDebugApi *debugApi = nullptr; // none: the list fails to load
    Translator translate;
};

// The correction review page's screens, built by the service graph; QML's `CorrectionsScreens`
// singleton is the instance the graph built.
class CorrectionsScreens : public QObject {
    Q_OBJECT
    QML_ELEMENT
    QML_SINGLETON
public:
    using Inputs = CorrectionsScreensInputs;
    explicit CorrectionsScreens(Inputs inputs, QObject *parent = nullptr);
    // The one the graph installed (see BuiltScreens).
    static CorrectionsScreens *create(QQmlEngine *, QJSEngine *);
    static void install(CorrectionsScreens *screens);

    // "/settings/subtitle-corrections", in developer mode.
    Q_INVOKABLE CorrectionReviewController *createCorrectionReview(
        const QVariant &routeArgument, const QVariant &navId, QObject *owner) const;

private:
    Inputs m_in;
};
