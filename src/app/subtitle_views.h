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
    // Set once the list's row has been made and drawn ahead of the first list (SubtitleListWarmUp).
    Q_PROPERTY(bool listWarmed READ listWarmed WRITE setListWarmed NOTIFY listWarmedChanged)
public:
    using QObject::QObject;

    bool listWarmed() const { return m_listWarmed; }
    void setListWarmed(bool on)
    {
        if (m_listWarmed == on)
            return;
        m_listWarmed = on;
        Q_EMIT listWarmedChanged();
    }

    Q_INVOKABLE SubtitleStageController *createStage(QObject *owner) const;
    Q_INVOKABLE SubtitleListModel *createList(QObject *owner) const;

Q_SIGNALS:
    void listWarmedChanged();

private:
    bool m_listWarmed = false;
};
