#pragma once
// Writing a file that a person keeps (a render, a picture, a table). The bytes
// go to a temporary file beside the target, which replaces the target only once
// it is complete and on the disk: a failure, a full disk or a stop leaves the
// earlier file as it was and no part of the new one. A target that is a device
// or a pipe (/dev/null, a terminal) is written directly, since it cannot be
// replaced; a symbolic link keeps pointing where it did, at the new file, and
// a link to a name where no file is yet gets the file there, as the shell's `>`
// does (when that name's folder does not exist, nothing is written). A
// temporary file that a writer of the same target left when it was killed
// outright or the power failed is removed by the next writer.
//
// A file written to the program's standard output (/dev/stdout) takes that
// output over: from then on what the program prints there goes to standard
// error, so that nothing but the file reaches it.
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

// Whether an OutputFile could be written at `path` now, for a program to ask
// before its work starts: throws the sentence the OutputFile would end with
// when the name is too long, its folder is missing, not a folder or not
// writable, or the name is a folder or a file that may not be written.
void checkOutputName(const std::string& path, const std::string& kind);

// Makes the folder at `path` and the folders above it when missing, and checks
// that files can be written in it. Throws with a sentence naming the folder
// and what is wrong.
void makeOutputFolder(const std::string& path);

// From now on every signal whose default action ends the program and that it
// can catch (SIGINT, SIGTERM, SIGHUP, SIGQUIT, SIGPIPE, SIGALRM, SIGUSR1,
// SIGUSR2, SIGVTALRM, SIGPROF, SIGIO, SIGPWR, SIGSTKFLT, SIGXCPU, the
// real-time signals and the faults) ends the program cleanly: every
// OutputFile still being written loses its temporary file, the earlier files
// stay as they were, and a sentence on standard error that starts with
// `program` ("orvane2-render") names the signal. The program then exits with
// status 128 + the signal's number; after a fault (SIGSEGV, SIGBUS, SIGFPE,
// SIGILL, SIGABRT, SIGSYS, SIGTRAP) the fault's own default action ends it,
// so that it still shows as a crash. A signal the program was started to
// ignore, or that a handler took before (a sanitizer's), is left as it is. A
// write past the program's file size limit (ulimit -f) fails as on a full
// disk instead of ending the program.
void stopCleanlyOnSignals(const char* program);

}  // namespace gmpi_host
