#pragma once

#include "models/catalog_models.h"

#include <QList>
#include <QObject>
#include <QPointer>

class AppRuntimeConfigService;

// The discover tab's categories: the runtime configuration's list when it has a usable one,
// else the five built-in genres. No state of its own: every call reads the configuration in
// force, and `categoriesChanged` follows the configuration.
class PodcastCategoriesProvider : public QObject {
    Q_OBJECT
public:
    // Without a configuration service the built-in list is the answer.
    explicit PodcastCategoriesProvider(AppRuntimeConfigService *config, QObject *parent = nullptr);

    QList<PodcastCategory> categories() const;
    static const QList<PodcastCategory> &builtIn();

Q_SIGNALS:
    void categoriesChanged();

private:
    QPointer<AppRuntimeConfigService> m_config;
};
