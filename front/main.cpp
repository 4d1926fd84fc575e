#include "front/flow.h"
#include "front/standard_streams.h"

int main(int argc, char** argv)
{
    ensure_standard_streams();
    return run_program(argc, argv);
}
