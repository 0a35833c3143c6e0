#pragma once

#include <QString>

// Labels shared by the review and the word page.
namespace ReviewText {
// 0:00, 1:05, 1:02:05; a negative time counts as 0.
QString clock(qint64 ms);
// Surrounding white space and slashes removed, then "/x/"; empty when nothing is left.
QString phonetic(const QString &stored);
} // namespace ReviewText
