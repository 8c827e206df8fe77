/* --loader MODULE.dll: a loader author's module standing in for the game's
   loader module. trailmark finds it as it finds the game's, loaded under
   one of the names it asks for (host/loader_module.h), and sends its two
   entry hooks to the module's registry and its module query to the
   module's J5_GetModule. */
#ifndef TRAILMARK_TOOLS_KIT_GIVEN_LOADER_H
#define TRAILMARK_TOOLS_KIT_GIVEN_LOADER_H

#include <string>
#include <vector>

#include "engine/def.h"

/* Before any worker starts: "" when the file can stand in, else why not
   (no 32-bit DLL, a name trailmark does not ask for, none of the exports
   trailmark calls). */
std::string given_loader_problem(const std::string &path);

/* Under Wine: tells it, for the workers started from now on, to load the
   file under its name rather than its own built-in DLL of that name (a
   per-program load order in the prefix's registry); an order the user has
   set is left as it is. given_loader_preference_done takes back what this
   wrote, once the workers are done. */
void given_loader_prefer_file(const std::string &path);
void given_loader_preference_done();

/* In the worker, before trailmark.j5p loads, as the game loads its loader
   module first: "" when loaded where trailmark finds it, else why not. */
std::string given_loader_load(const std::string &path);

/* "ddraw.dll (--loader)" once loaded; "" without --loader. */
const std::string &given_loader_label();

/* Around trailmark's J5_Apply: which of its hook rows trailmark wrote
   itself (the others went to the registry). */
void given_loader_watch_apply(bool on);
/* After J5_Apply: a line for the start-up log on who installed the hook
   rows of defs[0..count). */
std::string given_loader_hooks_note(const j5_def *defs, uint32_t count);

/* After a J5_Apply that returned 0: the failure to report when the
   module's registry refused a row (trailmark logged so among lines from
   index from on); "" when it did not. */
std::string given_loader_refusal(const std::vector<std::string> &lines, size_t from);

/* "" unless the module's query now reports velorun in state 2, which stops
   trailmark's GST capture; then the reason, for the verdict. */
std::string given_loader_stops_capture();

#endif
