/*
 * Defines a small value type for feedback; Q_GADGET gives it a meta-object while it stays
 * copyable, which a QObject is not.
 */
#pragma once

#include "app/standins/standin.h"
#include "features/show_detail/show_detail_controller.h"
#include "models/episode_detail_arguments.h"
#include "models/rss_episode.h"

#include <QDateTime>
#include <QHash>
#include <QPointer>
#include <QVariant>
#include <optional>

namespace Standin {

struct FeedbackArguments {
    Q_GADGET
public:
    QString context;
};

} // namespace Standin

using FeedbackArguments = Standin::FeedbackArguments;
