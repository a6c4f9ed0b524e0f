// A small shared library that carries test projects as resources: in-process tests point the
// plug-in shell at a copy of it with a project stamped in.
extern "C" int tw_project_carrier() { return 0; }
