# The MDict reader: header, key index and blocks, record table and records.
find_package(Qt6 REQUIRED COMPONENTS Concurrent)
find_package(ZLIB REQUIRED)
find_package(PkgConfig REQUIRED)
if(NOT TARGET PkgConfig::CRYPTOPP)
  pkg_check_modules(CRYPTOPP REQUIRED IMPORTED_TARGET libcrypto++)
endif()
merlowave_add_fuzzer(fuzz_mdict ${CMAKE_CURRENT_SOURCE_DIR}/fuzz_mdict.cpp
  ${APP_SRC}/quillmark/quillmark.cpp ${APP_SRC}/quillmark/quillmark_codec.cpp)
target_link_libraries(fuzz_mdict PRIVATE Qt6::Concurrent ZLIB::ZLIB PkgConfig::CRYPTOPP)
