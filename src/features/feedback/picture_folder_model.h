#pragma once

#include <QAbstractListModel>
#include <QHash>
#include <QSet>
#include <QStringList>
#include <QUrl>

#include <QtQml/qqmlregistration.h>
#include <algorithm>

// The pictures of one folder for the feedback form's picker, and its subfolders: listed on a
// worker, at most maxEntries entries looked at, pictures recognised by their header alone
// (nothing is decoded until a thumbnail is asked for). Only regular files are opened: a fifo or
// a device never is. Thumbnails are small, made one at a time and kept in a bounded cache.
// The picks (in the order made, across folders) stop at `limit`.
class PictureFolderModel : public QAbstractListModel {
    Q_OBJECT
    QML_ELEMENT
    Q_PROPERTY(QUrl folder READ folder WRITE setFolder NOTIFY folderChanged)
    Q_PROPERTY(QString folderName READ folderName NOTIFY folderChanged)
    Q_PROPERTY(QString folderPath READ folderPath NOTIFY folderChanged)
    Q_PROPERTY(bool canGoUp READ canGoUp NOTIFY folderChanged)
    Q_PROPERTY(QStringList folders READ folders NOTIFY listingChanged)
    Q_PROPERTY(bool loading READ loading NOTIFY listingChanged)
    Q_PROPERTY(bool unreadable READ unreadable NOTIFY listingChanged)
    Q_PROPERTY(bool truncated READ truncated NOTIFY listingChanged)
    Q_PROPERTY(int limit READ limit WRITE setLimit NOTIFY selectionChanged)
    Q_PROPERTY(int selectedCount READ selectedCount NOTIFY selectionChanged)
    Q_PROPERTY(bool full READ full NOTIFY selectionChanged)
    Q_PROPERTY(int remaining READ remaining NOTIFY selectionChanged)
    Q_PROPERTY(QList<QUrl> selectedUrls READ selectedUrls NOTIFY selectionChanged)
    Q_PROPERTY(QUrl homeFolder READ homeFolder CONSTANT)
    Q_PROPERTY(int entryLimit READ entryLimit CONSTANT)
public:
    enum Role {
        NameRole = Qt::UserRole + 1,
        UrlRole,
        SelectedRole,
        // 1-based place among the picks, 0 when not picked.
        PickNumberRole,
        // A data URL once made, empty while it is being made or when none can be.
        ThumbnailRole,
    };
    Q_ENUM(Role)

    static constexpr int maxEntries = 2000;
    static constexpr int thumbnailEdge = 160;
    // A picture larger than this, or of more pixels, gets no thumbnail (it is still listed:
    // the form says why it refuses it).
    static constexpr qint64 maxThumbnailBytes = 10 * 1024 * 1024;
    static constexpr qint64 maxThumbnailPixels = 64LL * 1000 * 1000;
    static constexpr int thumbnailCacheBytes = 4 * 1024 * 1024;

    struct Entry {
        QString name;
        QString path;
        bool thumbnailable = false;
    };
    struct Listing {
        QStringList folders;
        QList<Entry> pictures;
        bool unreadable = false;
        bool truncated = false;
    };
    // The listing of `path` (blocking; the model runs it on a worker).
    static Listing list(const QString &path, int maxEntries = PictureFolderModel::maxEntries);
    // A small JPEG of the picture as a data URL, or empty.
    static QString thumbnail(const QString &path);

    explicit PictureFolderModel(QObject *parent = nullptr);
    ~PictureFolderModel() override;

    int rowCount(const QModelIndex &parent = {}) const override;
    QVariant data(const QModelIndex &index, int role) const override;
    QHash<int, QByteArray> roleNames() const override;

    QUrl folder() const { return QUrl::fromLocalFile(m_folder); }
    // A missing folder opens its nearest existing parent (the home folder when none is).
    void setFolder(const QUrl &folder);
    QString folderName() const;
    QString folderPath() const { return m_folder; }
    bool canGoUp() const;
    QStringList folders() const { return m_listing.folders; }
    bool loading() const { return m_loading; }
    bool unreadable() const { return m_listing.unreadable; }
    bool truncated() const { return m_listing.truncated; }
    int limit() const { return m_limit; }
    void setLimit(int limit);
    int selectedCount() const { return int(m_selected.size()); }
    bool full() const { return selectedCount() >= m_limit; }
    int remaining() const { return std::max(0, m_limit - selectedCount()); }
    QList<QUrl> selectedUrls() const;
    static QUrl homeFolder();
    int entryLimit() const { return maxEntries; }

    Q_INVOKABLE void goUp();
    Q_INVOKABLE void openFolder(const QString &name);
    // Picks or unpicks the picture at `row`; false when it was refused (the picks are full).
    Q_INVOKABLE bool toggle(int row);
    Q_INVOKABLE void clearSelection();

Q_SIGNALS:
    void folderChanged();
    void listingChanged();
    void selectionChanged();

private:
    void reload();
    void requestThumbnail(int row) const;
    void startNextThumbnail();
    void emitPicture(const QString &path, int role);

    QString m_folder;
    Listing m_listing;
    QHash<QString, int> m_rowOfPath;
    bool m_loading = false;
    quint64 m_generation = 0;
    int m_limit = 3;
    QStringList m_selected;
    // Paths waiting for a thumbnail (asked by the view), and the one in work.
    mutable QStringList m_thumbQueue;
    mutable QSet<QString> m_thumbFailed;
    QString m_thumbWorking;
};
