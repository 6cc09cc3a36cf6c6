# The services library itself, searched by a test for texts that must not stand in it.
target_compile_definitions(test_services PRIVATE WENDRA_SERVICES_LIBRARY="$<TARGET_FILE:wendra_services>")
