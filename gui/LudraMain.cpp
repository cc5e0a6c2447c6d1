// The program's entry: the toolkit runs the application object once a display is known to be
// there; without one the program says so and ends with an error.
#include <clocale>
#include <cstdio>
#include <cstdlib>

#include <wx/app.h>

#include "gui/LudraApp.h"

// Last: its macros clash with names of the headers above.
#include <X11/Xlib.h>

wxIMPLEMENT_APP_NO_MAIN(LudraApp);

int main(int argc, char** argv)
{
    // The GS plugin draws into an X11 window; every mode needs the display ("nogui" only hides
    // the main window).
    setenv("GDK_BACKEND", "x11", 0);
    setenv("LC_CTYPE", "C.UTF-8", 0);
    std::setlocale(LC_CTYPE, "");
    Display* display = XOpenDisplay(nullptr);
    if (!display) {
        std::fputs("LUDRA needs a graphical display, and none could be opened (DISPLAY is not set or not "
                   "reachable).\n",
                   stderr);
        return 1;
    }
    XCloseDisplay(display);
    return wxEntry(argc, argv);
}
