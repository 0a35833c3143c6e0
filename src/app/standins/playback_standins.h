#pragma once

#include "app/standins/standin.h"
#include "models/transcript_status.h"
#include "services/audio/audio_player_service.h"
#include "services/audio/audio_proxy_service.h"
#include "services/download/episode_download_service.h"
#include "services/download/episode_download_store.h"
#include "services/queue/playback_database.h"
#include "services/queue/playback_store.h"
#include <QCoro/QCoroTask>
