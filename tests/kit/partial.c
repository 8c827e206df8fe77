/* A DLL in two builds of one name, kit_partial.dll: the first exports
   kit_partial_dropped, which kit_verdict_not_exported imports; the second,
   which check_verdict.sh installs beside the plugin, dropped it. */
__declspec(dllexport) int kit_partial_kept(void) { return 1; }
#ifndef KIT_PARTIAL_DROPPED
__declspec(dllexport) int kit_partial_dropped(void) { return 2; }
#endif
