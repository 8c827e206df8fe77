/* What a loader looks at in a PE file before and after loading it. Plain
   offsets into the headers, so it builds on any platform. */
#ifndef TRAILMARK_LOADER_PE_FILE_H
#define TRAILMARK_LOADER_PE_FILE_H

#include <cstdint>
#include <string>
#include <vector>

/* "" when the file is a 32-bit x86 Windows DLL that exports J5_Apply, the
   way a loader starts a plugin; otherwise why it is not such a plugin
   ("no such file", "a 64-bit module ...", "exports no J5_Apply ...", or
   for a J5_Apply exported under a C++ name "exports
   _Z8J5_ApplyPK12j5_apply_ctx: declare J5_Apply extern "C"", and under a
   stdcall, fastcall or vectorcall name, that convention and J5_CDECL). */
std::string pe_plugin_problem(const std::string &path);

/* "" when the file is a 32-bit x86 Windows DLL, whatever it exports;
   otherwise why not, as pe_plugin_problem says it. */
std::string pe_dll_problem(const std::string &path);

/* Whether the file exports name, read without loading it. */
bool pe_exports(const std::string &path, const char *name);

/* The DLLs the file imports, as its import directory names them; none when
   it is no 32-bit x86 DLL. */
std::vector<std::string> pe_imported_dlls(const std::string &path);

/* The id its exported manifest (j5_manifest_data, word 1) names, read from
   the file without loading it; "" when there is none. */
std::string pe_manifest_id(const std::string &path);

/* Of a module mapped at base: the module name in its export directory
   ("" without one), and its size in memory. */
std::string pe_export_name(const void *base);
uint32_t pe_image_size(const void *base);

#endif
