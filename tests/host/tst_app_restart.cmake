# The run script's restart is tried with the real demo backend.
add_dependencies(tst_app_restart merlowave-demo-backend)
target_compile_definitions(tst_app_restart PRIVATE
  MERLOWAVE_DEMO_BACKEND="$<TARGET_FILE:merlowave-demo-backend>")
