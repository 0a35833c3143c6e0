merlowave_add_fuzzer(fuzz_playback_json ${CMAKE_CURRENT_SOURCE_DIR}/fuzz_playback_json.cpp
  ${APP_SRC}/services/queue/queue_sync_wire.cpp ${APP_SRC}/services/queue/playback_record.cpp
  ${APP_SRC}/services/download/episode_download_record.cpp)
