# The import benchmark runs the mdict program as a child process and writes its own dictionary.
target_link_libraries(bench_mdict_import PRIVATE merlowave_mdict_writer)
target_compile_definitions(bench_mdict_import PRIVATE MERLOWAVE_BINARY_DIR="${PROJECT_BINARY_DIR}")
add_dependencies(bench_mdict_import mdict)
