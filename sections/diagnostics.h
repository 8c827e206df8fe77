/* Why a registration was refused, and a watcher over registrations, writer
   calls and reader calls. */
#ifndef TRAILMARK_SECTIONS_DIAGNOSTICS_H
#define TRAILMARK_SECTIONS_DIAGNOSTICS_H

#include "engine/plugin_state.h"
#include "host/abi.h"
#include "trailmark_sections.h"

J5_BEGIN_C


extern const j5_diagnostics diagnostics;

/* Records a registration call's reason and tells the watcher. name is what
   the caller passed (null when it must not be read); it is read, never
   past its first 31 bytes, only when a watcher is installed. */
void note_registration(uint32_t file, const char *name, uint32_t reason);
/* Tells the watcher, when there is one and this thread is not already
   inside it; counts the event as dropped when 16 threads are. */
void tell_watcher(const j5_event *event);

uint32_t J5_CDECL last_refusal(void);
const char *J5_CDECL refusal_text(uint32_t reason);
void J5_CDECL watch(j5_watcher fn);
uint32_t J5_CDECL dropped(void);

J5_EXPORT const j5_diagnostics *J5_CDECL J5_GetDiagnostics(uint32_t abi);

J5_END_C

#endif
