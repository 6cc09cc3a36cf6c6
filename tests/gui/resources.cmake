# The window's tests run the real wendra (start-up) and log in at the real wendra-refserver serving
# a demo catalogue made by the real wendra-publish: build them first.
add_dependencies(test_gui wendra wendra-refserver wendra-publish)
target_sources(test_gui PRIVATE ${CMAKE_CURRENT_SOURCE_DIR}/e2e/ServedDemoCatalogue.cpp)
# The pages read the program's own language document (resource 311) and the window's icons; each
# test brings its configuration as a file.
target_link_libraries(test_gui PRIVATE wendra_frontend)
wendra_embed_resource(test_gui NAME "#311" TYPE "XML" FILE ${PROJECT_SOURCE_DIR}/data/language.xml)
