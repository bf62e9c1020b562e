#pragma once

// The order of the file system calls this test program makes. The linker
// sends every write, fsync and rename of the program (the store's included)
// through a recorder first (extra.cmake), which notes the call and the file it
// names while a Recording is alive, then makes the call.

#include <string>
#include <vector>

namespace systemcalls {

struct Call
{
    std::string name;  // "write", "fsync" or "rename"
    std::string path;  // the file written or synced (as the process sees it), or renamed
    std::string to;    // a rename's new name
};

// Records the calls made from construction to destruction, in every thread.
class Recording
{
public:
    Recording();
    ~Recording();
    Recording(const Recording&) = delete;
    Recording& operator=(const Recording&) = delete;

    std::vector<Call> calls() const;
};

}  // namespace systemcalls
