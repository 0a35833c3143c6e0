#pragma once

#include "features/subtitle/subtitle_list_model.h"
#include "features/subtitle/subtitle_stage_controller.h"

#include <QObject>
#include <QtQml/qqmlregistration.h>

// Makes the subtitle area's controllers with the registered services (`App.subtitleViews`).
// Services are looked up when a controller is made; each belongs to `owner`.
class SubtitleViews : public QObject {
    Q_OBJECT
    QML_ANONYMOUS
public:
    using QObject::QObject;

    Q_INVOKABLE SubtitleStageController *createStage(QObject *owner) const;
    Q_INVOKABLE SubtitleListModel *createList(QObject *owner) const;
    // `requireLogin` of the sign-in gate: true when signed in, else opens "/login".
    static QCoro::Task<bool> requireLogin();
};
