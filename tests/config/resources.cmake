# Resource 311: a small language document. Resource 313: a configuration document, packed at
# build time in the program's encrypted format.
add_executable(wendra_test_seal ${CMAKE_CURRENT_LIST_DIR}/tools/SealConfiguration.cpp)
target_link_libraries(wendra_test_seal PRIVATE wendra_core wendra_warnings)

set(WENDRA_TEST_SEALED_CONFIG ${CMAKE_CURRENT_BINARY_DIR}/test_config_configuration.sealed)
add_custom_command(
  OUTPUT ${WENDRA_TEST_SEALED_CONFIG}
  COMMAND wendra_test_seal ${CMAKE_CURRENT_LIST_DIR}/fixtures/configuration.xml ${WENDRA_TEST_SEALED_CONFIG}
  DEPENDS wendra_test_seal ${CMAKE_CURRENT_LIST_DIR}/fixtures/configuration.xml
  COMMENT "Packing the configuration fixture"
  VERBATIM)

wendra_embed_resource(test_config NAME "#311" TYPE "XML" FILE ${CMAKE_CURRENT_LIST_DIR}/fixtures/language.xml)
wendra_embed_resource(test_config NAME "#313" TYPE "XML" FILE ${WENDRA_TEST_SEALED_CONFIG})
