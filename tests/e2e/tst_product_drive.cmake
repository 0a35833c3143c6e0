# The drive asks the main window to close as a window manager would (WM_DELETE_WINDOW).
target_link_libraries(${name} PRIVATE xcb)
# The Chinese screens (the app language switched) are read with tesseract's Chinese model.
target_link_libraries(${name} PRIVATE PkgConfig::TESSERACT)
