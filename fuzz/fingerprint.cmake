# The reference ("ZUFP") and peaks readers, with pairing and matching on whatever they accept.
merlowave_add_fuzzer(fuzz_fingerprint ${CMAKE_CURRENT_SOURCE_DIR}/fuzz_fingerprint.cpp
  ${APP_SRC}/services/subtitle/fingerprint_formats.cpp
  ${APP_SRC}/services/subtitle/fingerprint_matcher.cpp)
