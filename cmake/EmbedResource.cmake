# wendra_embed_resource(<target> NAME <name> [TYPE <type>] FILE <file>)
# Compiles <file> into <target> as a named binary item that the resource table
# (src/util/ResourceTable.h) finds at run time, the way a Windows program finds
# the resources of its own module.
set(WENDRA_EMBED_SCRIPT ${CMAKE_CURRENT_LIST_DIR}/EmbedFile.cmake)

function(wendra_embed_resource target)
  cmake_parse_arguments(ARG "" "NAME;TYPE;FILE" "" ${ARGN})
  if(NOT ARG_NAME OR NOT ARG_FILE)
    message(FATAL_ERROR "wendra_embed_resource needs NAME and FILE")
  endif()
  if(NOT ARG_TYPE)
    set(ARG_TYPE "")
  endif()
  string(MAKE_C_IDENTIFIER "${target}_${ARG_TYPE}_${ARG_NAME}" ident)
  set(out ${CMAKE_CURRENT_BINARY_DIR}/embedded/${ident}.cpp)
  add_custom_command(
    OUTPUT ${out}
    COMMAND ${CMAKE_COMMAND} -DINPUT=${ARG_FILE} -DOUTPUT=${out} -DIDENT=${ident}
            -DRES_NAME=${ARG_NAME} -DRES_TYPE=${ARG_TYPE} -P ${WENDRA_EMBED_SCRIPT}
    DEPENDS ${ARG_FILE} ${WENDRA_EMBED_SCRIPT}
    COMMENT "Embedding ${ARG_FILE} as resource ${ARG_NAME}"
    VERBATIM)
  target_sources(${target} PRIVATE ${out})
endfunction()
