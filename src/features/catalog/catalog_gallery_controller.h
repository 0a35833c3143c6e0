#pragma once

#include "features/catalog/show_list_model.h"
#include "models/catalog_models.h"

#include <QCoro/QCoroTask>
#include <QObject>
#include <QtQml/qqmlregistration.h>

#include <functional>

// The developer gallery of the catalog's list elements ("/dev/catalog-elements"): the shows
// of the backend's top chart, drawn by every element. No screen links to it.
class CatalogGalleryController : public QObject {
    Q_OBJECT
    QML_ELEMENT
    QML_UNCREATABLE("made by CatalogScreens.createCatalogGallery")
    Q_PROPERTY(ShowListModel *shows READ shows CONSTANT)
    Q_PROPERTY(bool loading READ loading NOTIFY stateChanged)
    Q_PROPERTY(QString error READ error NOTIFY stateChanged)
    // The first show's cover, and an address on its host that does not exist.
    Q_PROPERTY(QString sampleCoverUrl READ sampleCoverUrl NOTIFY stateChanged)
    Q_PROPERTY(QString failingCoverUrl READ failingCoverUrl NOTIFY stateChanged)
public:
    using Fetch = std::function<QCoro::Task<QList<ChartItem>>()>;
    explicit CatalogGalleryController(Fetch fetch, QObject *parent = nullptr);

    ShowListModel *shows() const { return m_shows; }
    bool loading() const { return m_loading; }
    QString error() const { return m_error; }
    QString sampleCoverUrl() const;
    QString failingCoverUrl() const;
    Q_INVOKABLE void reload();

Q_SIGNALS:
    void stateChanged();

private:
    QCoro::Task<> run(int generation);
    Fetch m_fetch;
    ShowListModel *m_shows;
    bool m_loading = false;
    QString m_error;
    int m_generation = 0;
};
