#include "state/sfx_state.h"

SfxState Sfx;
