/* A module that carries trailmark's file name but none of its exports. */
int not_trailmark(void) { return 0; }
