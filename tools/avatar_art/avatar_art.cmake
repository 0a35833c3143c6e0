# The built-in avatar pictures are drawn at build time (tools/avatar_art) and shipped at
# qrc:/assets/icons/avatar/<variant>/<gender>_<skin>_<age>.png.
add_executable(merlowave-avatar-art ${CMAKE_CURRENT_LIST_DIR}/main.cpp)
target_link_libraries(merlowave-avatar-art PRIVATE Qt6::Gui)
set(AVATAR_ART_DIR ${CMAKE_CURRENT_BINARY_DIR}/avatar_art)
set(AVATAR_ART_FILES)
foreach(variant v1 v2 v3 v4 v5)
  foreach(gender female male)
    foreach(skin light warm dark)
      foreach(age baby primary teen college middle_aged elderly)
        list(APPEND AVATAR_ART_FILES ${AVATAR_ART_DIR}/${variant}/${gender}_${skin}_${age}.png)
      endforeach()
    endforeach()
  endforeach()
endforeach()
add_custom_command(OUTPUT ${AVATAR_ART_FILES}
  COMMAND merlowave-avatar-art ${AVATAR_ART_DIR}
  DEPENDS merlowave-avatar-art
  COMMENT "Drawing the built-in avatars")
set_source_files_properties(${AVATAR_ART_FILES} PROPERTIES GENERATED TRUE)
qt_add_resources(App avatar_art PREFIX "/assets/icons/avatar" BASE ${AVATAR_ART_DIR} FILES ${AVATAR_ART_FILES})
