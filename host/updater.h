#pragma once

#include <QString>
#include <memory>

// The platform's self-updater behind the "merlowave/sparkle" channel.
class Updater {
public:
    virtual ~Updater() = default;
    // Starts the updater; false with a reason when it cannot run.
    virtual bool start(QString *error) = 0;
    // Asks it to look for an update; it shows its own windows.
    virtual void checkForUpdates() = 0;
};

// The Linux build has no self-updater: the distribution's package manager updates it.
std::unique_ptr<Updater> createPlatformUpdater();
