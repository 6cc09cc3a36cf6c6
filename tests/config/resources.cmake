# Resource 311: a small language document. Resource 313: a configuration document, packed at
# build time by the publisher in the program's encrypted format.
set(WENDRA_TEST_SEALED_CONFIG ${CMAKE_CURRENT_BINARY_DIR}/test_config_configuration.sealed)
add_custom_command(
  OUTPUT ${WENDRA_TEST_SEALED_CONFIG}
  COMMAND $<TARGET_FILE:wendra-publish> pack-config ${CMAKE_CURRENT_LIST_DIR}/fixtures/configuration.xml ${WENDRA_TEST_SEALED_CONFIG}
  DEPENDS wendra-publish ${CMAKE_CURRENT_LIST_DIR}/fixtures/configuration.xml
  COMMENT "Packing the configuration fixture"
  VERBATIM)

wendra_embed_resource(test_config NAME "#311" TYPE "XML" FILE ${CMAKE_CURRENT_LIST_DIR}/fixtures/language.xml)
wendra_embed_resource(test_config NAME "#313" TYPE "XML" FILE ${WENDRA_TEST_SEALED_CONFIG})
