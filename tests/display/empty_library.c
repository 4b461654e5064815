/* A shared library with a soname and nothing in it. */
int empty_library_marker;
