# The other application is a Qt Widgets program (this one, started again).
find_package(Qt6 REQUIRED COMPONENTS Widgets)
target_link_libraries(bench_screen_word_reader PRIVATE Qt6::Widgets)
