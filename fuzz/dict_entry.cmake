# The dictionary entry reader (models/dict_entry_json.h reads through nlohmann-json).
find_package(nlohmann_json 3.11 REQUIRED)
merlowave_add_fuzzer(fuzz_dict_entry ${CMAKE_CURRENT_SOURCE_DIR}/fuzz_dict_entry.cpp
  ${APP_SRC}/models/dict_entry.cpp ${APP_SRC}/utils/text_spaces.cpp ${APP_SRC}/utils/detail_query.cpp)
target_link_libraries(fuzz_dict_entry PRIVATE nlohmann_json::nlohmann_json)
