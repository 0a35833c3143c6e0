#pragma once

#include "features/subtitle/subtitle_list_model.h"
#include "features/subtitle/subtitle_stage_controller.h"

#include <QObject>
#include <QtQml/qqmlregistration.h>

class QJSEngine;
class QQmlEngine;

// What the subtitle area (the stage and its list, elements of the episode page) gets from the
// service graph. Services are looked up when a controller is made; each belongs to `owner`.
// They are no pages: the reduced form, create<Thing>(owner).
class SubtitleScreens : public QObject {
    Q_OBJECT
    QML_ELEMENT
    QML_SINGLETON
    // Set once the list's row has been made and drawn ahead of the first list
    // (SubtitleListWarmUp); once per engine, like the singleton.
    Q_PROPERTY(bool listWarmed READ listWarmed WRITE setListWarmed NOTIFY listWarmedChanged)
public:
    using QObject::QObject;
    static SubtitleScreens *create(QQmlEngine *, QJSEngine *);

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
