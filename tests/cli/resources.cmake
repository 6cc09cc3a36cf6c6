# The end-to-end tests run the console program and make their configurations with the publisher:
# build both first.
add_dependencies(test_cli wendra-cli wendra-publish)
# The console's front end is tested on its own as well.
target_sources(test_cli PRIVATE ${PROJECT_SOURCE_DIR}/src/cli/ConsoleFrontEnd.cpp)
