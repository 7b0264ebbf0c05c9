// The corvanite window executable: the same program as `corvanite`, with the GTK and
// WebKitGTK window layer linked in.

#include "desktop/app_main.h"
#include "desktop/shell/gtk_shell.h"

int main(int argc, char** argv) {
  return corvanite::desktop::run_corvanite(argc, argv, &corvanite::desktop::run_desktop_window);
}
