#include <iostream>

// Replaced by the window's start-up.
int main() {
    std::cerr << "wendra: the window is not built yet; use wendra-cli\n";
    return 1;
}
