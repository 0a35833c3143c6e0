# The demo vocabulary serves the list.
target_link_libraries(tst_vocab_list_page_qml PRIVATE merlowave_demo_routes)
