#pragma once
// Writing a file that a person keeps (a render, a picture, a table). The bytes
// go to a temporary file beside the target, which replaces the target only once
// it is complete and on the disk: a failure, a full disk or a stop leaves the
// earlier file as it was and no part of the new one. A target that is a device
// or a pipe (/dev/null, a terminal) is written directly, since it cannot be
// replaced; a symbolic link keeps pointing where it did, at the new file.
//
// Not for the audio thread: it touches files and throws std::runtime_error
// with a sentence for the user.

#include <cstddef>
#include <cstdio>
#include <string>

namespace gmpi_host {
class OutputFile
{
public:
    // `kind` names the file in sentences: "WAV file" gives 'The WAV file "x"
    // could not be created: its folder does not exist.'
    OutputFile(const std::string& path, const std::string& kind);
    // Removes the temporary file unless commit() has put it in place.
    ~OutputFile();
    OutputFile(const OutputFile&) = delete;
    OutputFile& operator=(const OutputFile&) = delete;

    void write(const void* bytes, std::size_t count);
    // Back to the first byte, to write it again. A pipe cannot.
    void rewind();
    // Writes out what is buffered, waits until the disk holds it and puts the
    // file in place of the target.
    void commit();

private:
    void abandon() noexcept;
    [[noreturn]] void failed(const std::string& what, int error) const;

    std::string path_;
    std::string kind_;
    std::string target_;     // where the file goes: the path, or where its link points
    std::string temporary_;  // empty when the target is written directly
    std::FILE* file_ = nullptr;
    int slot_ = -1;
};

// Makes the folder at `path` and the folders above it when missing. Throws
// with a sentence naming the folder and what is wrong.
void makeOutputFolder(const std::string& path);

// From now on SIGINT and SIGTERM end the program cleanly: every OutputFile
// still being written loses its temporary file, the earlier files stay as they
// were, and the program exits with status 128 + the signal's number after a
// sentence on standard error that starts with `program` ("orvane2-render").
// A write past the program's file size limit (ulimit -f) fails as on a full
// disk instead of ending the program.
void stopCleanlyOnSignals(const char* program);

}  // namespace gmpi_host
