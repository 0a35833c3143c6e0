# The MDict entry page builder: an entry's HTML through the nesting guard, gumbo and the
# sanitiser (with the resource path rules and the CSS rewriting). The store header names the
# link import's certificates, hence Qt Network.
find_package(PkgConfig REQUIRED)
find_package(QCoro6 REQUIRED COMPONENTS Core)
find_package(Qt6 REQUIRED COMPONENTS Concurrent Network)
find_package(ZLIB REQUIRED)
if(NOT TARGET PkgConfig::GUMBO)
  pkg_check_modules(GUMBO REQUIRED IMPORTED_TARGET gumbo)
endif()
if(NOT TARGET PkgConfig::CRYPTOPP)
  pkg_check_modules(CRYPTOPP REQUIRED IMPORTED_TARGET libcrypto++)
endif()
merlowave_add_fuzzer(fuzz_mdict_document ${CMAKE_CURRENT_SOURCE_DIR}/fuzz_mdict_document.cpp
  ${APP_SRC}/services/dict/mdict_document.cpp ${APP_SRC}/services/podcast/html_nesting_guard.cpp
  ${APP_SRC}/services/dict/mdict/mdict_lookup.cpp
  ${APP_SRC}/quillmark/quillmark.cpp ${APP_SRC}/quillmark/quillmark_codec.cpp)
target_link_libraries(fuzz_mdict_document PRIVATE PkgConfig::GUMBO QCoro6::Core Qt6::Concurrent Qt6::Network ZLIB::ZLIB
  PkgConfig::CRYPTOPP)
