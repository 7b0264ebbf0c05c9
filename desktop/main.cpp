// The corvanite executable without the window layer: the headless server (--serve)
// starts here without loading GTK or WebKitGTK; a window request is handed over to the
// window executable beside it.

#include "desktop/app_main.h"

int main(int argc, char** argv) { return corvanite::desktop::run_corvanite(argc, argv, nullptr); }
