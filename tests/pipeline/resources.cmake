# Resource 311: the small language document; the worker tests bring their configuration as a file.
wendra_embed_resource(test_pipeline NAME "#311" TYPE "XML" FILE ${CMAKE_CURRENT_LIST_DIR}/../config/fixtures/language.xml)
