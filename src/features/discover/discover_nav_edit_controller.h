#pragma once

#include "models/catalog_models.h"
#include "utils/translator.h"

#include <QObject>
#include <QPointer>
#include <QString>
#include <QVariantList>
#include <QtQml/qqmlregistration.h>

class DiscoverNavPrefsService;

// The tab editor's state: edit mode and the chip being dragged. Every hide, restore and move
// goes straight to the preferences; the chips are rebuilt from what they then hold.
class DiscoverNavEditController : public QObject {
    Q_OBJECT
    QML_ELEMENT
    QML_UNCREATABLE("made by DiscoverScreens.createNavEdit")
    Q_PROPERTY(bool editMode READ editMode NOTIFY editModeChanged)
    Q_PROPERTY(QString draggingId READ draggingId NOTIFY draggingIdChanged)
    // [{genreId, label, pinned, library}]: the Library chip, then the visible categories.
    Q_PROPERTY(QVariantList myChips READ myChips NOTIFY chipsChanged)
    // [{genreId, label}] in the order they were hidden.
    Q_PROPERTY(QVariantList hiddenChips READ hiddenChips NOTIFY chipsChanged)
public:
    DiscoverNavEditController(
        DiscoverNavPrefsService *prefs, Translator translate, QObject *parent = nullptr);

    bool editMode() const { return m_editMode; }
    QString draggingId() const { return m_draggingId.value_or(QString()); }
    bool isDragging() const { return m_draggingId.has_value(); }
    QList<PodcastCategory> visible() const;
    QList<PodcastCategory> hidden() const;
    QVariantList myChips() const;
    QVariantList hiddenChips() const;

    Q_INVOKABLE void toggleEditMode();
    Q_INVOKABLE void onDragStarted(const QString &genreId);
    Q_INVOKABLE void onDragEnded();
    // The dragged chip came over another genre's chip: it takes that place at once.
    Q_INVOKABLE bool moveOver(const QString &draggedId, const QString &targetId);
    Q_INVOKABLE bool hide(const QString &genreId);
    Q_INVOKABLE bool restore(const QString &genreId);
    // The language changed: the labels follow.
    void refreshLabels() { Q_EMIT chipsChanged(); }

Q_SIGNALS:
    void editModeChanged();
    void draggingIdChanged();
    void chipsChanged();

private:
    QPointer<DiscoverNavPrefsService> m_prefs;
    Translator m_translate;
    bool m_editMode = false;
    std::optional<QString> m_draggingId;
};
