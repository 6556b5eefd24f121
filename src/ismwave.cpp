// Program entry: everything else lives in the core library.
#include "app.h"

int main(int argc, char **argv)
{
    return ismwave_main(argc, argv);
}
