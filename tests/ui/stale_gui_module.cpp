// A shared object in the GUI module's place that is not a module of this build:
// it exports an entry of another version only.
extern "C" __attribute__((visibility("default"))) int tavo_gui_create_front_end_v0() { return 0; }
