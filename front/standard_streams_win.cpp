// On Windows the serial port is a HANDLE from CreateFile and never a C
// runtime descriptor, so a closed standard stream cannot turn into the port:
// output to it simply fails. Nothing needs doing.

#include "front/standard_streams.h"

void ensure_standard_streams() {}
