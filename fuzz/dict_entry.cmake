merlowave_add_fuzzer(fuzz_dict_entry ${CMAKE_CURRENT_SOURCE_DIR}/fuzz_dict_entry.cpp
  ${APP_SRC}/models/dict_entry.cpp ${APP_SRC}/utils/text_spaces.cpp ${APP_SRC}/utils/detail_query.cpp)
