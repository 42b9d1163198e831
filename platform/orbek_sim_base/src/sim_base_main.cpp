// sim_base: plays the Orbek base behind a Unix-domain socket for kopra::UsbDevice.
//
// Usage: sim_base [--socket PATH] [options]        (roslaunch's NAME:=VALUE arguments are ignored)
//   --socket PATH          socket to listen on (default: $KOPRA_SIM_SOCKET)
//   --rate HZ              stream cycles per second while streaming (default 100)
//   --max-packet N         largest stream packet, 34 to 4096 bytes (default 64)
//   --version A.B.C-D      version numbers and build (default 1.2.3-45)
//   --serial N             serial number (default 12345)
//   --mac XX:XX:XX:XX:XX:XX  MAC address (default 00:1A:2B:3C:4D:5E)
//   --params P0,...,P12    the thirteen device parameters
//   --gyro-bias X,Y,Z      stored gyro bias, rad/s (default 0,0,0)
//   --max-speed A,B        the two speed limits (default 1,2)
//   --clock-offset S       base clock = host clock + S seconds (default 0)
//   --wake-time T          stored wake-up time, Unix seconds (default 0: none)
//   --blocks MASK          stream blocks sent each cycle (default 0x393F: all)
//   --imu AX,AY,AZ,GX,GY,GZ,MX,MY,MZ  raw IMU counts
//   --twist X,Y,Z          fixed streamed twist (default: the last commanded velocity)
//   --wrench X,Y,Z         streamed wrench
//   --joystick X,Y,Z       streamed joystick
//   --bumpers FL,FR,RL,RR  streamed bumper bytes
//   --joystick-raw C0,...,C5  streamed pulse widths, microseconds
//   --motors D,E,V,P[,...]   raw drive, effort, velocity, position of up to four motors
//   --battery V,RATE,CHARGE,CAPACITY,PERCENT,STATE  streamed battery
//   --mode M               streamed mode byte (follows commanded modes)
//   --bind B               streamed bind status (follows bind start and stop)
//   --reply-length ID=N    reply to request ID cut or zero-padded to N bytes (e.g. 0x00=25)
//   --reply-id ID=R        reply to request ID carries reply id R
//   --reply-success ID=F   byte 1 of the reply to request ID (0 refuses a set)
//   --reply-delay ID=MS    reply to request ID sent MS milliseconds late
//   --silent ID            request ID is never answered
//   --vanish-after S       unplug S seconds after the first connection
//   --return-after S       come back S seconds after unplugging (default: never)
//   --help                 the usage
// Numbers may be decimal or 0x hexadecimal; options take "--name value" or "--name=value".
// Runs until SIGINT or SIGTERM, then removes the socket and exits 0. Exit status 2 on a bad argument,
// 1 when the socket cannot be bound.
#include <orbek_sim_base/command_line.h>
#include <orbek_sim_base/sim_base.h>

#include <csignal>
#include <cstdio>
#include <string>
#include <vector>

int main(int argc, char** argv)
{
  orbek_sim_base::CommandLine command_line;
  std::string error;
  if (!orbek_sim_base::parseCommandLine(std::vector<std::string>(argv + 1, argv + argc), command_line, error))
  {
    std::fprintf(stderr, "sim_base: %s\n%s", error.c_str(), orbek_sim_base::kUsage);
    return 2;
  }
  if (command_line.help)
  {
    std::fputs(orbek_sim_base::kUsage, stdout);
    return 0;
  }

  // Block the stop signals before any thread starts, so that only sigwait below receives them.
  sigset_t stop_signals;
  sigemptyset(&stop_signals);
  sigaddset(&stop_signals, SIGINT);
  sigaddset(&stop_signals, SIGTERM);
  pthread_sigmask(SIG_BLOCK, &stop_signals, nullptr);

  orbek_sim_base::SimBase base(command_line.config);
  if (!base.start())
  {
    std::fprintf(stderr, "sim_base: cannot listen on %s\n", base.socketPath().c_str());
    return 1;
  }
  std::fprintf(stderr, "sim_base: listening on %s\n", base.socketPath().c_str());

  int signal_number = 0;
  sigwait(&stop_signals, &signal_number);
  base.stop();
  return 0;
}
