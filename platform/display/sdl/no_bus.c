/* Stands in for the session bus library while SDL starts (sdl/library.cpp): SDL looks for its
   functions here, finds none, and does without the bus for the rest of the run. */
__attribute__((visibility("hidden"))) int win31_no_bus;
