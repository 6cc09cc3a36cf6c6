# The end-to-end tests run the console program and make their configurations with the publisher:
# build both first.
add_dependencies(test_cli wendra-cli wendra-publish)
# The console's classes are tested on their own as well, with the program's own language document
# (resource 311); each test brings its configuration as a file.
target_link_libraries(test_cli PRIVATE wendra_cli)
wendra_embed_resource(test_cli NAME "#311" TYPE "XML" FILE ${PROJECT_SOURCE_DIR}/data/language.xml)
