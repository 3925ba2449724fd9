/*
 * Gives Sfx its static storage, which is zero-filled before WinMain runs.
 */
#include "startup/sfx_state.h"

SfxState Sfx;
