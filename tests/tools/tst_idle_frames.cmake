# The pages are drawn by route_shot, over the demo backend when its content is there.
add_dependencies(tst_idle_frames route_shot merlowave-demo-backend)
target_compile_definitions(tst_idle_frames PRIVATE
  MERLOWAVE_ROUTE_SHOT="$<TARGET_FILE:route_shot>"
  MERLOWAVE_DEMO_BACKEND="$<TARGET_FILE:merlowave-demo-backend>")
