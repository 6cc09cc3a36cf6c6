# A named binary item compiled into test_util, read back through the resource table.
wendra_embed_resource(test_util NAME "#4711" FILE ${CMAKE_CURRENT_SOURCE_DIR}/util/embedded-item.txt)
