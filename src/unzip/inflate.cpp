// placeholder until the decoder lands
#include "unzip/inflate.h"
int Inflate() { return 2; }
