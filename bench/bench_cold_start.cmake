# The bare Qt Quick window the cold start is measured against: Qt Quick only, none of ours.
add_executable(cold_start_bare_window bare_window/main.cpp)
qt_add_resources(cold_start_bare_window bare_window_qml PREFIX "/" FILES bare_window/main.qml)
target_link_libraries(cold_start_bare_window PRIVATE Qt6::Gui Qt6::Quick Qt6::QuickControls2)
add_dependencies(bench_cold_start cold_start_bare_window)
target_compile_definitions(bench_cold_start PRIVATE
  MERLOWAVE_BARE_WINDOW="$<TARGET_FILE:cold_start_bare_window>")
