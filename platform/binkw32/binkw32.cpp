/* binkw32.dll: this project's own stand-in for the Bink video library the
 * disc carries beside its programs. The launcher copies it next to the
 * program it starts; the video player's entry points are added here as the
 * player is built. */
#include <windows.h>

BOOL WINAPI DllMain(HINSTANCE, DWORD, LPVOID)
{
    return TRUE;
}
