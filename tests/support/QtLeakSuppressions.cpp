// Linked into every test program that shows windows: fontconfig keeps a few blocks for the
// life of the process, which the leak checker would report.
extern "C" const char* __lsan_default_suppressions() {
    return "leak:libfontconfig.so\n";
}
