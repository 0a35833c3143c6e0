target_link_libraries(bench_hostile_input PRIVATE ZLIB::ZLIB)
