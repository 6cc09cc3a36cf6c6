# Resource 311: the small language document of the configuration tests. Each test brings its own
# configuration as a file.
wendra_embed_resource(test_core NAME "#311" TYPE "XML" FILE ${CMAKE_CURRENT_LIST_DIR}/../config/fixtures/language.xml)
