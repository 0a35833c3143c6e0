# The offline dictionary's row reader: any column values of a stardict or glimra row.
merlowave_add_fuzzer(fuzz_local_dict_row ${CMAKE_CURRENT_SOURCE_DIR}/fuzz_local_dict_row.cpp
  ${APP_SRC}/services/dict/local_dict_rows.cpp
  ${APP_SRC}/models/dict_entry.cpp
  ${APP_SRC}/utils/text_spaces.cpp
  ${APP_SRC}/utils/detail_query.cpp)
