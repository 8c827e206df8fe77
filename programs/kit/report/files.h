/* Files and folders trailmark-host works with. */
#ifndef TRAILMARK_TOOLS_KIT_FILES_H
#define TRAILMARK_TOOLS_KIT_FILES_H

#include <cstdint>
#include <string>

/* The folder of trailmark-host.exe, with a trailing separator. */
std::string exe_folder();
std::string exe_path();
/* A fresh folder under the system's temporary folder; "" on failure. */
std::string make_temp_folder();
/* Removes the files in folder, then the folder. */
void remove_folder(const std::string &folder);
bool make_folder(const std::string &folder);
std::string file_in(const std::string &folder, const char *name);
/* The absolute form of a path, so that a plugin named relative to the
   current folder is loaded from there and not found on the DLL search path. */
std::string full_path(const std::string &path);

bool write_file(const std::string &path, const uint8_t *data, uint32_t size);
/* Size of a file, or -1. */
long long file_size(const std::string &path);
/* Inverts the bits of the byte at offset; false when it cannot. */
bool flip_byte(const std::string &path, long long offset);

#endif
