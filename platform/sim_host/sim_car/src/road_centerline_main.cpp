// Prints the <centerline> text of a built-in road: `road_centerline default` or `road_centerline test_loop`.
#include <cstdio>
#include <cstring>

#include "sim_car/road_shapes.h"
#include "sim_car/road.h"

int main(int argc, char** argv)
{
  if (argc == 2 && std::strcmp(argv[1], "default") == 0)
    std::fputs(sim_car::formatCenterline(sim_car::defaultRoad()).c_str(), stdout);
  else if (argc == 2 && std::strcmp(argv[1], "test_loop") == 0)
    std::fputs(sim_car::formatCenterline(sim_car::testLoop()).c_str(), stdout);
  else
  {
    std::fputs("usage: road_centerline default|test_loop\n", stderr);
    return 2;
  }
  return 0;
}
