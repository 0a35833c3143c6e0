# The scripted audio engine of the tests drives playback.
target_sources(bench_subtitle_list PRIVATE ${PROJECT_SOURCE_DIR}/tests/support/fake_audio_engine.h)
target_include_directories(bench_subtitle_list PRIVATE ${PROJECT_SOURCE_DIR}/tests/support)
