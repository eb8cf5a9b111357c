#include <cstdio>

// Placeholder entry until the host shell lands.
int main()
{
    std::fprintf(stderr, "fernhollow: the show is not built yet\n");
    return 1;
}
