/* A DLL that is no loader plugin: it exports no J5_Apply. */
__declspec(dllexport) int kit_not_a_plugin(void) { return 0; }
