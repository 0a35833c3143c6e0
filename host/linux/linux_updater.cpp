/*
 * Gives Linux an updater that updates nothing: start() returns false, with a reason when error is
 * not null, and checks are ignored.
 */
#include "updater.h"

namespace {
class PackageManagedUpdater final : public Updater {
public:
    bool start(QString *error) override
    {
        if (error)
            *error = QStringLiteral("no self-updater on Linux; updates come from the package manager");
        return false;
    }
    void checkForUpdates() override { }
};
} // namespace

std::unique_ptr<Updater> createPlatformUpdater()
{
    return std::make_unique<PackageManagedUpdater>();
}
