// The process entry. The show takes no arguments.
#include <SDL.h>

#include "shell/entry.h"

// SDL may rename main to SDL_main, which needs exactly this signature.
int main(int, char*[])
{
    return runShow();
}
