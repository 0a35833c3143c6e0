# The transcript and translation readers, checked against the same rules read through QJsonDocument.
merlowave_add_fuzzer(fuzz_transcript ${CMAKE_CURRENT_SOURCE_DIR}/fuzz_transcript.cpp
  ${APP_SRC}/models/sentence.cpp ${APP_SRC}/models/json_read.cpp
  ${APP_SRC}/utils/date_text.cpp ${APP_SRC}/utils/text_spaces.cpp)
