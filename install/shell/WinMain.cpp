/* The entry point of install.exe. */
#include "install/shell/Startup.h"

int WINAPI WinMain(HINSTANCE instance, HINSTANCE, LPSTR, int showCommand)
{
    return installMain(instance, showCommand);
}
