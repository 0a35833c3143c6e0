#pragma once

#include "models/builtin_avatar.h"

#include <QByteArray>
#include <QFuture>
#include <QObject>
#include <QPointer>
#include <QTimer>
#include <QUrl>
#include <QVariant>
#include <QtQml/qqmlregistration.h>
#include <functional>
#include <optional>

class ProfileController;

// The avatar page's state: the gender page shown, the built-in item and skin or the cropped
// picture chosen (never both), each grid's open skin picker, the gallery pick and the save.
// Genders, ages and skins are the enumerations' indexes; variants 0..4 are "v1".."v5".
class AvatarEditController : public QObject {
    Q_OBJECT
    QML_ELEMENT
    QML_UNCREATABLE("comes from ProfileScreens")
    Q_PROPERTY(int currentPage READ currentPage WRITE setCurrentPage NOTIFY currentPageChanged)
    Q_PROPERTY(bool picking READ picking NOTIFY pickingChanged)
    Q_PROPERTY(bool hasItem READ hasItem NOTIFY selectionChanged)
    Q_PROPERTY(int selectedGender READ selectedGender NOTIFY selectionChanged)
    Q_PROPERTY(int selectedCell READ selectedCell NOTIFY selectionChanged)
    Q_PROPERTY(int selectedSkin READ selectedSkin NOTIFY selectionChanged)
    Q_PROPERTY(bool hasCrop READ hasCrop NOTIFY selectionChanged)
    Q_PROPERTY(QString previewSource READ previewSource NOTIFY selectionChanged)
    Q_PROPERTY(QList<int> expandedCells READ expandedCells NOTIFY expandedChanged)
    Q_PROPERTY(bool busy READ busy NOTIFY busyChanged)
    Q_PROPERTY(bool canSave READ canSave NOTIFY canSaveChanged)
public:
    static constexpr int revealDelayMs = 240;
    static constexpr qint64 maxPickedFileBytes = 64LL * 1024 * 1024;

    struct Hooks {
        // Opens the crop page with the picked bytes; the future gives its result (bytes or none).
        std::function<QFuture<QVariant>(const QByteArray &)> openCrop;
        // Shows a notice by text key.
        std::function<void(const QString &)> notify;
    };

    AvatarEditController(ProfileController *profile, Hooks hooks, QObject *parent = nullptr);

    int currentPage() const { return m_currentPage; }
    void setCurrentPage(int page);
    bool picking() const { return m_picking; }
    bool hasItem() const { return m_item.has_value(); }
    int selectedGender() const { return m_item ? int(m_item->gender) : -1; }
    // age * 5 + variant of the selected item, -1 without one.
    int selectedCell() const;
    int selectedSkin() const { return int(m_skin); }
    bool hasCrop() const { return !m_cropped.isEmpty(); }
    QByteArray croppedBytes() const { return m_cropped; }
    std::optional<BuiltinAvatarItem> selectedItem() const { return m_item; }
    BuiltinAvatarSkin skin() const { return m_skin; }
    // The cropped picture, else the selected item's picture; empty for the current avatar.
    QString previewSource() const;
    // Per gender, the cell (age * 5 + variant) whose skin picker is open, -1 for none.
    QList<int> expandedCells() const { return { m_expanded[0], m_expanded[1] }; }
    bool busy() const;
    bool canSave() const;

    // A file URL for a built-in picture, for the grid's cells and the skin picker.
    Q_INVOKABLE static QString picture(int gender, int cell, int skin);
    // The public URL a built-in choice is saved as.
    static QString savedUrl(const BuiltinAvatarItem &item, BuiltinAvatarSkin skin);

    // A cell tap opens its skin picker (and reveals its row after a moment); the open one closes.
    Q_INVOKABLE void tapCell(int gender, int cell);
    Q_INVOKABLE void selectSkin(int gender, int cell, int skin);
    // The gallery pick: false while picking or saving (nothing opens then).
    Q_INVOKABLE bool beginPick();
    Q_INVOKABLE void pickCancelled();
    Q_INVOKABLE void pickFailed();
    // The chosen file: read (bounded), cropped on the crop page, kept when the crop returns bytes.
    Q_INVOKABLE void picked(const QUrl &file);
    void pickedBytes(const QByteArray &bytes);
    void acceptCrop(const QByteArray &png);
    Q_INVOKABLE void save();

Q_SIGNALS:
    void currentPageChanged();
    void pickingChanged();
    void selectionChanged();
    void expandedChanged();
    void busyChanged();
    void canSaveChanged();
    // The row of `age` on the `gender` page should scroll to the top of its view.
    void revealRow(int gender, int age);
    void saved();

private:
    void setPicking(bool value);
    void notify(const QString &key);
    static std::optional<BuiltinAvatarItem> itemAt(int gender, int cell);

    QPointer<ProfileController> m_profile;
    Hooks m_hooks;
    int m_currentPage = 0;
    bool m_picking = false;
    bool m_saving = false;
    std::optional<BuiltinAvatarItem> m_item;
    BuiltinAvatarSkin m_skin = BuiltinAvatarSkin::Light;
    QByteArray m_cropped;
    QString m_croppedPreview;
    int m_expanded[2] = { -1, -1 };
    QTimer m_reveal;
    int m_revealGender = 0;
    int m_revealAge = 0;
};
