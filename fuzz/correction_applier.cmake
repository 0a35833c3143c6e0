# The subtitle correction applier: its levels against the literal reading, and the whole
# applier over a line with words.
merlowave_add_fuzzer(fuzz_correction_applier ${CMAKE_CURRENT_SOURCE_DIR}/fuzz_correction_applier.cpp
  ${APP_SRC}/services/subtitle/correction_applier.cpp
  ${APP_SRC}/models/sentence.cpp
  ${APP_SRC}/models/subtitle_correction.cpp
  ${APP_SRC}/models/json_read.cpp
  ${APP_SRC}/utils/ordered_json.cpp
  ${APP_SRC}/utils/date_text.cpp
  ${APP_SRC}/utils/text_spaces.cpp)
