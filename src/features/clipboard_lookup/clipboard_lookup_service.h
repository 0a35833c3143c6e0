#pragma once

#include <QObject>
#include <QPointer>
#include <QString>

#include <functional>
#include <optional>

class DictionarySettingsService;

// Offers a lookup of the clipboard's word each time the app comes back to the foreground,
// when the learner turned the offer on. Each clipboard text is considered once.
class ClipboardLookupService : public QObject {
    Q_OBJECT
public:
    static constexpr int hintMs = 5000;

    struct Operations {
        // The clipboard's plain text, none when it holds no text; throws when it cannot be read.
        std::function<std::optional<QString>()> readClipboard;
        // Where a notice would show: the current pane, or null when there is none.
        std::function<QObject *()> paneContext;
        // A dictionary lookup is open (its card shows a word).
        std::function<bool()> lookupOpen;
        // Opens the card for the word, without adding to the vocabulary.
        std::function<void(QObject *context, const QString &word)> openLookup;
        // Shows `message` for `durationMs`, replacing any notice; `onTap` runs on a tap (after
        // the notice was closed).
        std::function<void(
            QObject *context, const QString &message, int durationMs, std::function<void()> onTap)>
            showNotice;
        // The hint text for a word ("clipboardLookup.hint" with @word).
        std::function<QString(const QString &word)> hintText;
    };

    ClipboardLookupService(
        DictionarySettingsService *settings, Operations operations, QObject *parent = nullptr);

    // The system clipboard, the current shell pane, the app's notices and translations; the
    // card opener and the open-lookup test join with the dictionary controller.
    static Operations defaultOperations();
    // Checks on every return of the application to the foreground.
    void watchApplicationState();

    // Runs the check when the app became active.
    void didChangeAppLifecycleState(Qt::ApplicationState state);
    void check();

    std::optional<QString> lastSeen() const { return m_lastSeen; }

private:
    QPointer<DictionarySettingsService> m_settings;
    Operations m_ops;
    std::optional<QString> m_lastSeen;
};
