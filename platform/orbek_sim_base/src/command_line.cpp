/*
 * Turns the simulator's argument list into a CommandLine holding a SimBaseConfig and a help flag,
 * or fills `error` and returns false. parseCommandLine first takes the socket path from the
 * environment, then builds a table from each long option name to a handler lambda that parses its
 * value straight into the config by reference. Boost.Program_options only splits the tokens into
 * name and value pairs against that table, and the handlers run afterwards in argument order. The
 * small parsers in the anonymous namespace share one rule: the whole text must parse and fit the
 * target range, or they return false.
 */
#include <orbek_sim_base/command_line.h>

#include <kopra/sim_framing.h>

#include <boost/program_options.hpp>

#include <cerrno>
#include <cstdlib>
#include <functional>
#include <limits>
#include <map>
#include <sstream>

namespace orbek_sim_base
{
namespace po = boost::program_options;

// The 34 to 4096 range quoted for --max-packet is the same bound the "max-packet" handler checks,
// so change the two together.
const char* const kUsage =
    "usage: sim_base [--socket PATH] [options]   (NAME:=VALUE arguments are ignored)\n"
    "  --socket PATH          socket to listen on (default: $KOPRA_SIM_SOCKET)\n"
    "  --rate HZ              stream cycles per second while streaming (default 100)\n"
    "  --max-packet N         largest stream packet, 34 to 4096 bytes (default 64)\n"
    "  --version A.B.C-D      version numbers and build (default 1.2.3-45)\n"
    "  --serial N             serial number (default 12345)\n"
    "  --mac XX:XX:XX:XX:XX:XX  MAC address (default 00:1A:2B:3C:4D:5E)\n"
    "  --params P0,...,P12    the thirteen device parameters\n"
    "  --gyro-bias X,Y,Z      stored gyro bias, rad/s (default 0,0,0)\n"
    "  --max-speed A,B        the two speed limits (default 1,2)\n"
    "  --clock-offset S       base clock = host clock + S seconds (default 0)\n"
    "  --wake-time T          stored wake-up time, Unix seconds (default 0: none)\n"
    "  --blocks MASK          stream blocks sent each cycle (default 0x393F: all)\n"
    "  --imu AX,AY,AZ,GX,GY,GZ,MX,MY,MZ  raw IMU counts\n"
    "  --twist X,Y,Z          fixed streamed twist (default: the last commanded velocity)\n"
    "  --wrench X,Y,Z         streamed wrench\n"
    "  --joystick X,Y,Z       streamed joystick\n"
    "  --bumpers FL,FR,RL,RR  streamed bumper bytes\n"
    "  --joystick-raw C0,...,C5  streamed pulse widths, microseconds\n"
    "  --motors D,E,V,P[,...]   raw drive, effort, velocity, position of up to four motors\n"
    "  --battery V,RATE,CHARGE,CAPACITY,PERCENT,STATE  streamed battery\n"
    "  --mode M               streamed mode byte (follows commanded modes)\n"
    "  --bind B               streamed bind status (follows bind start and stop)\n"
    "  --reply-length ID=N    reply to request ID cut or zero-padded to N bytes (e.g. 0x00=25)\n"
    "  --reply-id ID=R        reply to request ID carries reply id R\n"
    "  --reply-success ID=F   byte 1 of the reply to request ID (0 refuses a set)\n"
    "  --reply-delay ID=MS    reply to request ID sent MS milliseconds late\n"
    "  --silent ID            request ID is never answered\n"
    "  --vanish-after S       unplug S seconds after the first connection\n"
    "  --return-after S       come back S seconds after unplugging (default: never)\n"
    "  --help                 this text\n"
    "Numbers may be decimal or 0x hexadecimal. Exits on SIGINT or SIGTERM.\n";

namespace
{
std::vector<std::string> splitList(const std::string& text, char separator)
{
  std::vector<std::string> items;
  std::string item;
  std::istringstream stream(text);
  while (std::getline(stream, item, separator))
    items.push_back(item);
  if (!text.empty() && text.back() == separator)
    items.emplace_back();
  return items;
}

// Base 0 makes strtoll read decimal, 0x hexadecimal and, by the same C rule, a leading 0 as octal,
// so "010" is 8. On any failure `value` is left untouched.
bool parseInteger(const std::string& text, long long min, long long max, long long& value)
{
  if (text.empty())
    return false;
  // strtoll sets errno only on failure, so a stale nonzero value left by earlier code would
  // otherwise reject good input.
  errno = 0;
  char* end = nullptr;
  const long long parsed = std::strtoll(text.c_str(), &end, 0);
  // The `*end` test rejects trailing text such as "12abc", and errno catches overflow (ERANGE)
  // before the range test is reached.
  if (errno != 0 || *end != '\0' || parsed < min || parsed > max)
    return false;
  value = parsed;
  return true;
}

// Unlike parseInteger this has no range and writes `value` even when parsing fails. Callers that
// need a range test the field afterwards, as the rate and vanish handlers do.
bool parseDouble(const std::string& text, double& value)
{
  if (text.empty())
    return false;
  errno = 0;
  char* end = nullptr;
  value = std::strtod(text.c_str(), &end);
  return errno == 0 && *end == '\0';
}

// The bounds come from T, so for uint8_t "255" passes and "256" fails instead of wrapping to 0.
template <typename T>
bool parseIntegerAs(const std::string& text, T& value)
{
  long long parsed = 0;
  if (!parseInteger(text, std::numeric_limits<T>::min(), std::numeric_limits<T>::max(), parsed))
    return false;
  value = static_cast<T>(parsed);
  return true;
}

// Parses as double, then narrows to float.
bool parseFloat(const std::string& text, float& value)
{
  double parsed = 0.0;
  if (!parseDouble(text, parsed))
    return false;
  value = static_cast<float>(parsed);
  return true;
}

// Parses a comma-separated list of exactly `count` items (or 1 to `count` when `up_to`).
template <typename T, typename Parse>
bool parseList(const std::string& text, std::size_t count, bool up_to, Parse parse, std::vector<T>& values)
{
  // Empty text yields no items and fails, as do more than `count` items. Without `up_to` the count
  // must match exactly, so "1,2" fails for a three-item list.
  const std::vector<std::string> items = splitList(text, ',');
  if (items.empty() || items.size() > count || (!up_to && items.size() != count))
    return false;
  // The vector takes the number of items actually given, which matters for `up_to` lists: the
  // motors handler reads its motor count from this size. Items before a failing one are already
  // written.
  values.resize(items.size());
  for (std::size_t i = 0; i < items.size(); ++i)
    if (!parse(items[i], values[i]))
      return false;
  return true;
}

bool parseFloats(const std::string& text, std::size_t count, std::vector<float>& values)
{
  // Exact count, no `up_to`.
  return parseList<float>(text, count, false, parseFloat, values);
}

// Needs exactly three floats, e.g. "0.1,0,-2" gives {0.1, 0, -2}.
bool parseVec3(const std::string& text, Vec3f& vector)
{
  std::vector<float> values;
  if (!parseFloats(text, 3, values))
    return false;
  vector = Vec3f{values[0], values[1], values[2]};
  return true;
}

// Splits at the first dash, then the part before it at dots: "1.2.3-45" gives major 1, minor 2,
// patch 3, build 45. Each field is range-checked against its own type, and fields before a failing
// one are already written.
bool parseVersion(const std::string& text, VersionInfo& version)
{
  const std::size_t dash = text.find('-');
  if (dash == std::string::npos)
    return false;
  const std::vector<std::string> numbers = splitList(text.substr(0, dash), '.');
  return numbers.size() == 3 && parseIntegerAs(numbers[0], version.major) &&
         parseIntegerAs(numbers[1], version.minor) && parseIntegerAs(numbers[2], version.patch) &&
         parseIntegerAs(text.substr(dash + 1), version.build);
}

bool parseMac(const std::string& text, std::array<uint8_t, 6>& mac)
{
  // Six colon-separated items are required.
  const std::vector<std::string> bytes = splitList(text, ':');
  if (bytes.size() != 6)
    return false;
  for (std::size_t i = 0; i < 6; ++i)
  {
    long long value = 0;
    // The length test allows exactly two characters, so "1" or "001" fail. Prefixing "0x" makes
    // strtoll read the pair as hexadecimal, so "4D" becomes 77.
    if (bytes[i].size() != 2 || !parseInteger("0x" + bytes[i], 0, 255, value))
      return false;
    mac[i] = static_cast<uint8_t>(value);
  }
  return true;
}

// "ID=VALUE" with a request id and an integer in [min, max].
bool parseIdValue(const std::string& text, long long min, long long max, uint8_t& id, int& value)
{
  // Splits at the first '=': "0x00=25" gives id 0 and value 25. The id must fit uint8_t, and both
  // halves follow parseInteger's number rules.
  const std::size_t equals = text.find('=');
  long long parsed = 0;
  if (equals == std::string::npos || !parseIntegerAs(text.substr(0, equals), id) ||
      !parseInteger(text.substr(equals + 1), min, max, parsed))
    return false;
  value = static_cast<int>(parsed);
  return true;
}

}  // namespace

bool parseCommandLine(const std::vector<std::string>& arguments, CommandLine& command_line, std::string& error)
{
  SimBaseConfig& config = command_line.config;
  // Read before any option, so a --socket argument overrides the environment.
  if (const char* socket = std::getenv(kopra::sim::kSocketEnv))
    config.socket_path = socket;
  StreamContent& stream = config.stream;

  using Handler = std::function<bool(const std::string&)>;
  // Keys are the option names without "--"; the same keys are registered with Boost below, so
  // adding an entry here is enough to accept a new option. Each handler returns false on a bad
  // value, which becomes the "bad value" error.
  const std::map<std::string, Handler> options = {
      {"socket",
       [&](const std::string& v) {
         config.socket_path = v;
         // The empty path is still stored, but returning false stops parsing with an error anyway.
         return !v.empty();
       }},
      {"rate", [&](const std::string& v) { return parseDouble(v, config.stream_rate_hz) && config.stream_rate_hz > 0; }},
      {"max-packet",
       [&](const std::string& v) {
         long long n = 0;
         if (!parseInteger(v, 34, 4096, n))
           return false;
         config.max_packet = static_cast<int>(n);
         return true;
       }},
      {"version", [&](const std::string& v) { return parseVersion(v, config.version); }},
      {"serial", [&](const std::string& v) { return parseIntegerAs(v, config.version.serial); }},
      {"mac", [&](const std::string& v) { return parseMac(v, config.version.mac); }},
      {"params",
       [&](const std::string& v) {
         std::vector<float> values;
         // Exactly thirteen floats, which fill the whole params array.
         if (!parseFloats(v, 13, values))
           return false;
         std::copy(values.begin(), values.end(), config.params.begin());
         return true;
       }},
      {"gyro-bias", [&](const std::string& v) { return parseVec3(v, config.gyro_bias); }},
      {"max-speed",
       [&](const std::string& v) {
         std::vector<float> values;
         if (!parseFloats(v, 2, values))
           return false;
         config.max_speed = {{values[0], values[1]}};
         return true;
       }},
      {"clock-offset",
       [&](const std::string& v) {
         long long n = 0;
         // Limited to plus or minus 2^33 seconds; clockNow later clamps the resulting clock to the
         // uint32 range.
         if (!parseInteger(v, -(1LL << 33), 1LL << 33, n))
           return false;
         config.clock_offset_s = n;
         return true;
       }},
      {"wake-time", [&](const std::string& v) { return parseIntegerAs(v, config.wake_time); }},
      {"blocks", [&](const std::string& v) { return parseIntegerAs(v, stream.blocks); }},
      {"imu",
       [&](const std::string& v) {
         std::vector<int16_t> values;
         // Order is accel X,Y,Z, then gyro, then mag: "1,2,3,4,5,6,7,8,9" gives accel {1,2,3},
         // gyro {4,5,6}, mag {7,8,9}.
         if (!parseList<int16_t>(v, 9, false, parseIntegerAs<int16_t>, values))
           return false;
         for (std::size_t i = 0; i < 3; ++i)
         {
           stream.imu.accel[i] = values[i];
           stream.imu.gyro[i] = values[3 + i];
           stream.imu.mag[i] = values[6 + i];
         }
         return true;
       }},
      {"twist",
       [&](const std::string& v) {
         // Cleared before parsing, so following stays off even when the value is bad and parsing
         // then fails. Once any --twist is seen, the streamed twist no longer follows commanded
         // velocity.
         config.twist_follows_command = false;
         return parseVec3(v, stream.twist);
       }},
      {"wrench", [&](const std::string& v) { return parseVec3(v, stream.wrench); }},
      {"joystick", [&](const std::string& v) { return parseVec3(v, stream.joystick); }},
      {"bumpers",
       [&](const std::string& v) {
         std::vector<uint8_t> values;
         // Four values, each 0 to 255.
         if (!parseList<uint8_t>(v, 4, false, parseIntegerAs<uint8_t>, values))
           return false;
         std::copy(values.begin(), values.end(), stream.bumpers.begin());
         return true;
       }},
      {"joystick-raw",
       [&](const std::string& v) {
         std::vector<uint16_t> values;
         // Six values, each within uint16_t.
         if (!parseList<uint16_t>(v, 6, false, parseIntegerAs<uint16_t>, values))
           return false;
         std::copy(values.begin(), values.end(), stream.joystick_raw.begin());
         return true;
       }},
      {"motors",
       [&](const std::string& v) {
         std::vector<int16_t> values;
         // Between 4 and 16 values in whole groups of four. Eight values fill motors[0] and
         // motors[1]; motors not given keep their previous contents.
         if (!parseList<int16_t>(v, 16, true, parseIntegerAs<int16_t>, values) || values.size() % 4 != 0)
           return false;
         for (std::size_t m = 0; m < values.size() / 4; ++m)
           stream.motors[m] = MotorRaw{values[4 * m], values[4 * m + 1], values[4 * m + 2], values[4 * m + 3]};
         return true;
       }},
      {"battery",
       [&](const std::string& v) {
         // Mixed types, so parseList is not used: four floats, then percent and state as integers
         // checked against their own types.
         const std::vector<std::string> items = splitList(v, ',');
         BatteryRaw& b = stream.battery;
         return items.size() == 6 && parseFloat(items[0], b.voltage) && parseFloat(items[1], b.rate) &&
                parseFloat(items[2], b.charge) && parseFloat(items[3], b.capacity) &&
                parseIntegerAs(items[4], b.percent) && parseIntegerAs(items[5], b.state);
       }},
      {"mode", [&](const std::string& v) { return parseIntegerAs(v, stream.mode); }},
      {"bind", [&](const std::string& v) { return parseIntegerAs(v, stream.bind); }},
      {"reply-length",
       [&](const std::string& v) {
         uint8_t id = 0;
         int n = 0;
         // reply_overrides[id] creates a default entry when absent, so several reply options
         // naming the same id combine into one override.
         if (!parseIdValue(v, 0, 64, id, n))
           return false;
         config.reply_overrides[id].length = n;
         return true;
       }},
      {"reply-id",
       [&](const std::string& v) {
         uint8_t id = 0;
         int n = 0;
         // Any byte value is allowed as the reply id.
         if (!parseIdValue(v, 0, 255, id, n))
           return false;
         config.reply_overrides[id].reply_id = n;
         return true;
       }},
      {"reply-success",
       [&](const std::string& v) {
         uint8_t id = 0;
         int n = 0;
         // Any byte value; 0 makes handleRequest refuse the set.
         if (!parseIdValue(v, 0, 255, id, n))
           return false;
         config.reply_overrides[id].success = n;
         return true;
       }},
      {"reply-delay",
       [&](const std::string& v) {
         uint8_t id = 0;
         int n = 0;
         // At most 60000 milliseconds.
         if (!parseIdValue(v, 0, 60000, id, n))
           return false;
         config.reply_overrides[id].delay_ms = n;
         return true;
       }},
      {"silent",
       [&](const std::string& v) {
         uint8_t id = 0;
         // The id alone, with no "=VALUE" part.
         if (!parseIntegerAs(v, id))
           return false;
         config.reply_overrides[id].silent = true;
         return true;
       }},
      {"vanish-after", [&](const std::string& v) { return parseDouble(v, config.vanish_after_s) && config.vanish_after_s >= 0; }},
      {"return-after", [&](const std::string& v) { return parseDouble(v, config.return_after_s) && config.return_after_s >= 0; }},
  };

  // Every table option takes one string value, and descriptions stay empty because kUsage is the
  // help text. "help,h" takes no value.
  po::options_description described;
  described.add_options()("help,h", "this text");
  for (const auto& option : options)
    described.add_options()(option.first.c_str(), po::value<std::string>(), "");

  // roslaunch adds NAME:=VALUE arguments of its own.
  std::vector<std::string> ours;
  // Any argument containing ":=" is dropped, wherever it appears.
  for (const std::string& argument : arguments)
    if (argument.find(":=") == std::string::npos)
      ours.push_back(argument);

  // Whole option names only (no abbreviations), "--name value" or "--name=value".
  const int style = po::command_line_style::allow_long | po::command_line_style::long_allow_adjacent |
                    po::command_line_style::long_allow_next | po::command_line_style::allow_short |
                    po::command_line_style::allow_dash_for_short | po::command_line_style::short_allow_next;
  po::parsed_options parsed(&described);
  try
  {
    // Boost throws on unknown names and missing values; those two get friendlier messages, and
    // other Boost errors pass their own text through.
    parsed = po::command_line_parser(ours).options(described).style(style).run();
  }
  catch (const po::unknown_option& e)
  {
    error = "unknown argument '" + e.get_option_name() + "'";
    return false;
  }
  catch (const po::invalid_command_line_syntax& e)
  {
    error = "missing value for " + e.get_option_name();
    return false;
  }
  catch (const po::error& e)
  {
    error = e.what();
    return false;
  }

  // In the order given: a later option overrides an earlier one.
  for (const po::option& option : parsed.options)
  {
    // Boost returns tokens that match no option with an empty key.
    if (option.string_key.empty())  // a positional argument
    {
      error = "unknown argument '" + option.original_tokens.front() + "'";
      return false;
    }
    if (option.string_key == "help")
    {
      command_line.help = true;
      continue;
    }
    // Every table option takes exactly one value, so front() is present.
    const std::string& value = option.value.front();
    // Boost yields only registered names, and every one except help is a table key, so at() finds
    // it.
    if (!options.at(option.string_key)(value))
    {
      error = "bad value '" + value + "' for --" + option.string_key;
      return false;
    }
  }
  // Skipped for --help, so the usage text can be shown without a socket.
  if (!command_line.help && config.socket_path.empty())
  {
    error = "no socket path: give --socket or set " + std::string(kopra::sim::kSocketEnv);
    return false;
  }
  return true;
}

}  // namespace orbek_sim_base
