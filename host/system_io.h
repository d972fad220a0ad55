// The process's edges, written once per system: its arguments, environment
// variables and file names in UTF-8 whatever the system's own encoding, the
// standard streams' bytes.
//
// Inside the tool every text is UTF-8. On Linux the bytes pass as they are;
// on Windows the wide-character interfaces carry them at the edges (the wide
// command line, _wgetenv, _wfopen, wide file-system paths), so a file name
// with characters outside the system's code page works too.
#pragma once

#include <cstdio>
#include <filesystem>
#include <string>
#include <vector>

namespace zbk::host {

// The program's arguments in UTF-8: `words` holds them, `argv` points into
// `words` and ends with a null pointer (so argv.size() - 1 is argc). On Linux
// the arguments `main` was given; on Windows the wide command line.
void program_arguments(int argc, char** argv, std::vector<std::string>& words, std::vector<char*>& argv_out);

// Puts the standard streams in the state the tool writes and reads them in:
// bytes as written, "\n" as one byte on every system (no text-mode
// translation; no end-of-file character in input from a file or pipe, while
// Ctrl+Z still ends what a Windows console types), standard error
// unbuffered, and on a Windows console UTF-8 output. Call once, before
// anything is read or written.
void prepare_standard_streams();

// Ends every line written to standard output with CR LF instead of LF from
// now on (nothing must have been written yet). False when the system refuses.
bool use_crlf_output();

// Opens a file by its UTF-8 name, as std::fopen does.
std::FILE* open_file(const std::string& path, const char* mode);

// The value of an environment variable in UTF-8; false when it is not set.
bool environment_value(const char* name, std::string& value);

// A file-system path from its UTF-8 spelling, and back.
std::filesystem::path utf8_path(const std::string& path);
std::string path_utf8(const std::filesystem::path& path);

}  // namespace zbk::host
