/* A DLL that kit_fault_missing_import imports and that check_kit.sh leaves
   out of the plugin's folder: the plugin does not load, as in a game
   without it. */
__declspec(dllexport) int kit_absent_answer(void) { return 42; }
