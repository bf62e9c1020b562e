#pragma once
// Writing a file that a person keeps (a render, a picture, a table). The bytes
// go to a temporary file beside the target, which replaces the target only once
// it is complete and on the disk: a failure, a full disk or a stop leaves the
// earlier file as it was and no part of the new one. A symbolic link keeps
// pointing where it did, at the new file, and a link to a name where no file
// is yet gets the file there, as the shell's `>` does (when that name's folder
// does not exist, nothing is written). A device or a pipe (/dev/null, a
// terminal, a FIFO) is opened by its name and written directly, since it
// cannot be replaced.
//
// Standard output is written as a stream: through the descriptor itself, with
// no temporary file and no rename, when the name is one of its names
// (/dev/stdout, /dev/fd/1, /proc/self/fd/1, a link to one of them) or the file
// it is open on (the same file, whatever its name). A file opened for
// appending (`>> a.log`) keeps its earlier bytes, and a file whose name is
// gone (deleted, a memfd) still receives the bytes. The program's other open
// descriptors (/dev/stderr, /dev/fd/N) are written the same way. Once a file
// goes to standard output, what the program prints there goes to standard
// error instead, so that nothing but the file reaches it (a terminal or
// /dev/null stays as it is). A stream cannot go back to its start: a program
// that must (Writing::withRewind, a WAV file whose sizes are known only at the
// end) has every such name, a pipe, a socket and a device that cannot seek
// refused before it writes a byte.
//
// A temporary file is named `.<target's name>.<process id>-<32 random hex
// digits>.tmp` and stays locked by its writer until it is given up or put in
// place. A writer killed outright or a power cut leaves one behind; the next
// writer of the same target removes exactly such names whose lock is free and
// whose process no longer runs, and nothing else (a user's `.x.wav.old.tmp`
// stays).
//
// Not for the audio thread: it touches files and throws std::runtime_error
// with a sentence for the user.

#include <cstddef>
#include <cstdio>
#include <string>

namespace gmpi_host {
// How a file is written: front to back in one pass, or going back to its first
// byte to write it again (OutputFile::rewind()), which a stream cannot.
enum class Writing
{
    frontToBack,
    withRewind,
};

class OutputFile
{
public:
    // `kind` names the file in sentences: "WAV file" gives 'The WAV file "x"
    // could not be created: its folder does not exist.' With
    // Writing::withRewind a name that cannot go back (a stream) is refused
    // here, before anything is written.
    OutputFile(const std::string& path, const std::string& kind, Writing writing = Writing::frontToBack);
    // Removes the temporary file unless commit() has put it in place.
    ~OutputFile();
    OutputFile(const OutputFile&) = delete;
    OutputFile& operator=(const OutputFile&) = delete;

    void write(const void* bytes, std::size_t count);
    // Back to the first byte, to write it again. A stream cannot; it says why.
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
    std::string stream_;     // what the file goes to when it cannot go back ("standard output"), else empty
    std::FILE* file_ = nullptr;
    int slot_ = -1;
};

// Whether an OutputFile could be written at `path` now, for a program to ask
// before its work starts: throws the sentence the OutputFile would end with
// when the name is too long, its folder is missing, not a folder or not
// writable, the name is a folder or a file that may not be written, it names
// a descriptor that is closed, or (Writing::withRewind) it is a stream.
void checkOutputName(const std::string& path, const std::string& kind, Writing writing = Writing::frontToBack);

// Whether a file written at `path` would go out as a stream that cannot go
// back to its start: standard output or another open descriptor by any of its
// names, the file standard output is open on, a pipe or a socket.
bool writtenAsStream(const std::string& path);

// Makes the folder at `path` and the folders above it when missing, and checks
// that files can be written in it. Throws with a sentence naming the folder
// and what is wrong.
void makeOutputFolder(const std::string& path);

// Opens /dev/null in place of standard input, output or error when the
// program was started with one of them closed (`2>&-`), so that no file the
// program opens takes their numbers and nothing it prints lands in such a
// file. A tool calls it first in main, before it opens anything. An output
// named after a descriptor that was closed (`--out /dev/stdout >&-`) is then
// refused with a sentence that says so.
void openStandardDescriptors();

// From now on every signal whose default action ends the program and that it
// can catch (SIGINT, SIGTERM, SIGHUP, SIGQUIT, SIGPIPE, SIGALRM, SIGUSR1,
// SIGUSR2, SIGVTALRM, SIGPROF, SIGIO, SIGPWR, SIGSTKFLT, SIGXCPU, the
// real-time signals and the faults) ends the program cleanly: every
// OutputFile still being written loses its temporary file, the earlier files
// stay as they were, and a sentence on standard error that starts with
// `program` ("orvane2-render") names the signal. Signals that arrive together
// on different threads give one sentence, the first one's. The program then
// exits with status 128 + the signal's number; after a fault (SIGSEGV, SIGBUS,
// SIGFPE, SIGILL, SIGABRT, SIGSYS, SIGTRAP) the fault's own default action
// ends it, so that it still shows as a crash. A signal the program was started
// to ignore, or that a handler took before (a sanitizer's), is left as it is.
// A write past the program's file size limit (ulimit -f) fails as on a full
// disk instead of ending the program.
void stopCleanlyOnSignals(const char* program);

}  // namespace gmpi_host
