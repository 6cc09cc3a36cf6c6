# The end-to-end tests run the console program: build it first.
add_dependencies(test_cli wendra-cli)
