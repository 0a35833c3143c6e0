#pragma once

#include "features/screen_lookup/hotkey_recorder.h"
#include "utils/translator.h"

#include <QObject>
#include <QPointer>
#include <QtQml/qqmlregistration.h>

#include <functional>
#include <memory>

class ScreenLookupController;
class Ticker;

// The screen lookup section of the dictionary settings page: the switch, the trigger with its
// recorder, the problem the trigger has, enhanced lookup and the permission tiles. Everything
// shown follows the controller and its settings; the section only adds the recording state.
// While it is on screen it counts as a settings section (issues are shown here, not in a
// dialog) and reads the permissions and the health every 2 s while screen lookup is on.
class ScreenLookupSectionController : public QObject {
    Q_OBJECT
    QML_ELEMENT
    QML_UNCREATABLE("the dictionary settings page makes it")
    Q_PROPERTY(bool signedIn READ signedIn NOTIFY changed)
    Q_PROPERTY(bool enabled READ enabled NOTIFY changed)
    Q_PROPERTY(bool enhanced READ enhanced NOTIFY changed)
    Q_PROPERTY(bool recording READ recording NOTIFY changed)
    Q_PROPERTY(QString hotkeyText READ hotkeyText NOTIFY changed)
    // What the recorder asks for, in the desktop's key names; the tile's glyph likewise.
    Q_PROPERTY(QString hotkeyHint READ hotkeyHint NOTIFY changed)
    Q_PROPERTY(QString hotkeyIcon READ hotkeyIcon CONSTANT)
    Q_PROPERTY(bool resetVisible READ resetVisible NOTIFY changed)
    // "danger", "accent" or "none".
    Q_PROPERTY(QString capFrame READ capFrame NOTIFY changed)
    Q_PROPERTY(bool warningVisible READ warningVisible NOTIFY changed)
    Q_PROPERTY(QString warningMessage READ warningMessage NOTIFY changed)
    Q_PROPERTY(bool enhancedVisible READ enhancedVisible NOTIFY changed)
    Q_PROPERTY(bool accessibilityTileVisible READ accessibilityTileVisible NOTIFY changed)
    Q_PROPERTY(bool screenRecordingTileVisible READ screenRecordingTileVisible NOTIFY changed)
    Q_PROPERTY(bool restartVisible READ restartVisible NOTIFY changed)
public:
    static constexpr qint64 refreshIntervalMs = 2000;

    struct Options {
        std::function<Ticker *()> makeTicker; // none: a QTimer
        Translator translate;
        NativeKeys native = NativeKeys::None;
        QObject *localeNotifier = nullptr; // its currentLocaleChanged() re-reads the texts
    };

    explicit ScreenLookupSectionController(
        ScreenLookupController *controller, Options options, QObject *parent = nullptr);
    ~ScreenLookupSectionController() override;

    bool signedIn() const;
    bool enabled() const;
    bool enhanced() const;
    bool recording() const { return m_recording; }
    QString hotkeyText() const;
    QString hotkeyHint() const;
    static QString hotkeyIcon();
    bool resetVisible() const;
    QString capFrame() const;
    bool warningVisible() const;
    QString warningMessage() const;
    bool enhancedVisible() const;
    bool accessibilityTileVisible() const;
    bool screenRecordingTileVisible() const;
    bool restartVisible() const;
    bool shown() const { return m_shown; }

    // The section came on screen / went away.
    Q_INVOKABLE void appear();
    Q_INVOKABLE void disappear();

    // The switch and its tile: only while a user is signed in.
    Q_INVOKABLE void setEnabled(bool on);
    Q_INVOKABLE void toggleEnabled() { setEnabled(!enabled()); }
    Q_INVOKABLE void setEnhanced(bool on);
    Q_INVOKABLE void toggleEnhanced() { setEnhanced(!enhanced()); }
    Q_INVOKABLE void grantAccessibility();
    Q_INVOKABLE void grantScreenRecording();
    Q_INVOKABLE void relaunch();
    Q_INVOKABLE void resetHotkey();
    // A tap on the tile or its key cap: starts recording, or stops it while it runs.
    Q_INVOKABLE void toggleRecording();
    Q_INVOKABLE void startRecording();
    Q_INVOKABLE void stopRecording();

    // A key event of the focused recorder; true when it was consumed (always while recording).
    bool keyEvent(const RecorderKey &event);
    // The recorder lost the keyboard focus.
    void focusLost();

Q_SIGNALS:
    void changed();

private:
    void tick();

    QPointer<ScreenLookupController> m_controller;
    Options m_options;
    std::unique_ptr<Ticker> m_ticker;
    HotkeyRecorder m_recorder;
    bool m_recording = false;
    bool m_shown = false;
};
