# The pages read their texts from the program's own language document (resource 311); each test
# brings its configuration as a file.
wendra_embed_resource(test_gui NAME "#311" TYPE "XML" FILE ${PROJECT_SOURCE_DIR}/data/language.xml)
