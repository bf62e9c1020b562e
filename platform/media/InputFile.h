#pragma once
// Reading a whole file that a person names as input on a command line. Only a
// regular file is read: a folder, a pipe, a device or a socket is refused at
// once with a sentence (a pipe would otherwise wait for a writer forever).

#include <cstdint>
#include <string>
#include <vector>

namespace gmpi_host {
// The bytes of the file at `path`. `kind` names the file in sentences ("MIDI
// file" gives "The MIDI file "x" is a folder, not a file."). A file of more
// than `largest` bytes is refused before anything is read. Throws
// std::runtime_error with a sentence for the user.
std::vector<std::uint8_t> readInputFile(const std::string& path, const std::string& kind, std::uintmax_t largest);

}  // namespace gmpi_host
