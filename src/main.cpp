#include "application.h"
#include "startup.h"

int main(int argc, char **argv)
{
    VelmoraApplication app(argc, argv);
    return RunVelmora();
}
