merlowave_add_fuzzer(fuzz_sse ${CMAKE_CURRENT_SOURCE_DIR}/fuzz_sse.cpp
  ${APP_SRC}/services/api/sse_parser.cpp ${APP_SRC}/services/api/explain_event.cpp)
