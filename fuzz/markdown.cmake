# Answer markdown read in pieces, as a stream shows it.
merlowave_add_fuzzer(fuzz_markdown ${CMAKE_CURRENT_SOURCE_DIR}/fuzz_markdown.cpp
  ${APP_SRC}/utils/simple_markdown.cpp ${APP_SRC}/utils/text_spaces.cpp)
