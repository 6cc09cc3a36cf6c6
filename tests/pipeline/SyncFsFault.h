#pragma once

namespace wendra::test {

// While one exists, syncfs() in this test program fails with EIO, as it does after the disk failed
// to write something back. The program's libraries are linked into the test program, so its
// definition of syncfs() takes their calls; otherwise it passes them on to the C library.
class SyncFsFault {
public:
    SyncFsFault();
    ~SyncFsFault();
    SyncFsFault(const SyncFsFault&) = delete;
    SyncFsFault& operator=(const SyncFsFault&) = delete;
};

}  // namespace wendra::test
