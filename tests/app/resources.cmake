# The application loads the documents the program carries: the real language document (311) and
# the packed built-in configuration (313).
target_link_libraries(test_app PRIVATE wendra_resources)
