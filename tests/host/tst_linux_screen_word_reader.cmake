# The other application of this test also shows a Qt Widgets line edit, whose accessibility
# answers the character-range questions that Qt Quick's text items do not.
find_package(Qt6 REQUIRED COMPONENTS Widgets)
target_link_libraries(${name} PRIVATE Qt6::Widgets)
