// The process entry. The show takes no arguments.
#include "shell/entry.h"

#if defined(_WIN32)
#include <windows.h>

// A GUI program: no console window. None of the four arguments is used.
int WINAPI WinMain(HINSTANCE, HINSTANCE, LPSTR, int)
{
    return runShow();
}
#else
#include <SDL.h>

// SDL may rename main to SDL_main, which needs exactly this signature.
int main(int, char*[])
{
    return runShow();
}
#endif
