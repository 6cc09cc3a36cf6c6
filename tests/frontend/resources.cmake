# The pages' logic is tested on the core's own data and view, with the program's own language
# document (resource 311); each test brings its configuration as a file.
target_link_libraries(test_frontend PRIVATE wendra_frontend)
wendra_embed_resource(test_frontend NAME "#311" TYPE "XML" FILE ${PROJECT_SOURCE_DIR}/data/language.xml)
