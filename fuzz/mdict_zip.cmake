# The ZIP reading of a dictionary import: central directory, listing rules, extraction.
find_package(ZLIB REQUIRED)
merlowave_add_fuzzer(fuzz_mdict_zip ${CMAKE_CURRENT_SOURCE_DIR}/fuzz_mdict_zip.cpp
  ${APP_SRC}/services/dict/mdict/mdict_zip.cpp)
target_link_libraries(fuzz_mdict_zip PRIVATE ZLIB::ZLIB)
