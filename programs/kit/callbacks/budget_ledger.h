/* Who holds each file kind's block budget: every section registered with
   a writer, the plugin whose writer it is, the capacity it reserves and
   the most it has written in this process. trailmark refuses a writer
   once the reservations reach 1 MiB; the refusal names the registering
   plugin, and the ledger names the plugins that took the budget. */
#ifndef TRAILMARK_TOOLS_KIT_BUDGET_LEDGER_H
#define TRAILMARK_TOOLS_KIT_BUDGET_LEDGER_H

#include <cstdint>
#include <string>

/* kind: 0 rp4, 1 gst. Registered by trailmark, with its writer. */
void budget_reserved(int kind, const char *name, uint32_t capacity, const void *writer);
/* A writer of that section returned written bytes (within its capacity). */
void budget_wrote(int kind, const std::string &name, uint32_t written);
/* The largest reservations of that kind, as words for a refusal: "the rp4
   block's 1 MiB holds ...". */
std::string budget_holders(int kind);

#endif
