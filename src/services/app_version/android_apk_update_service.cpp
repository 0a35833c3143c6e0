/*
 * Joins a stage's text and its progress; without a translator the key itself is shown.
 */
#include "services/app_version/android_apk_update_service.h"

#include <algorithm>
#include <cmath>

QString AndroidApkUpdateService::progressLabel(const QString &stageKey, double progress,
    const std::function<QString(const QString &)> &translate)
{
    if (stageKey.isEmpty())
        return {};
    QString label = translate ? translate(stageKey) : stageKey;
    // Zero, negative, NaN and infinite progress add nothing; 0.426 adds 43%, 1.7 adds 100%.
    if (progress > 0 && std::isfinite(progress))
        label += u' ' + QString::number(std::lround(std::min(progress, 1.0) * 100)) + u'%';
    return label;
}
