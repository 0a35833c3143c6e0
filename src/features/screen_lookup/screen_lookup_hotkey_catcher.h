#pragma once

#include "features/screen_lookup/hotkey_recorder.h"

#include <QPointer>
#include <QQuickItem>
#include <QtQml/qqmlregistration.h>

class QKeyEvent;
class ScreenLookupSectionController;
// The property type is only declared here; the generated code needs all of it.
Q_MOC_INCLUDE("features/screen_lookup/screen_lookup_section_controller.h")

// The hot key tile's keyboard focus: while its section records, it holds the focus and hands
// every key event (with its native codes and time stamp) to the section, which consumes them;
// losing the focus stops the recording. Otherwise key events pass by untouched.
class ScreenLookupHotkeyCatcher : public QQuickItem {
    Q_OBJECT
    QML_ELEMENT
    Q_PROPERTY(ScreenLookupSectionController *section READ section WRITE setSection NOTIFY sectionChanged)
public:
    explicit ScreenLookupHotkeyCatcher(QQuickItem *parent = nullptr);
    ~ScreenLookupHotkeyCatcher() override;

    ScreenLookupSectionController *section() const { return m_section; }
    void setSection(ScreenLookupSectionController *section);

    // The event as the recorder reads it.
    static RecorderKey recorderKey(const QKeyEvent &event);
    // What the running platform's key events carry.
    static NativeKeys nativeKeys();

Q_SIGNALS:
    void sectionChanged();

protected:
    bool event(QEvent *event) override;
    void keyPressEvent(QKeyEvent *event) override;
    void keyReleaseEvent(QKeyEvent *event) override;
    void focusOutEvent(QFocusEvent *event) override;

private:
    void follow();
    bool recording() const;
    void handle(QKeyEvent *event);

    QPointer<ScreenLookupSectionController> m_section;
    QMetaObject::Connection m_connection;
};
