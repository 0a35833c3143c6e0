# The feed parser (decoding, XML, item mapping, dates, durations) and the shownote parser.
if(NOT TARGET PkgConfig::GUMBO)
  find_package(PkgConfig REQUIRED)
  pkg_check_modules(GUMBO REQUIRED IMPORTED_TARGET gumbo)
endif()
merlowave_add_fuzzer(fuzz_feed ${CMAKE_CURRENT_SOURCE_DIR}/fuzz_feed.cpp
  ${APP_SRC}/services/podcast/rss_feed_parser.cpp
  ${APP_SRC}/services/podcast/shownote_parser.cpp
  ${APP_SRC}/services/podcast/html_nesting_guard.cpp
  ${APP_SRC}/services/podcast/feed_bounds.cpp
  ${APP_SRC}/models/rss_episode.cpp
  ${APP_SRC}/utils/date_text.cpp
  ${APP_SRC}/utils/text_spaces.cpp)
target_link_libraries(fuzz_feed PRIVATE PkgConfig::GUMBO)
