// print_base_mac and print_base_serial run as a script would run them: against the simulated base
// and without any base, checking standard output, standard error and the exit status.
#include <fcntl.h>
#include <sys/wait.h>
#include <unistd.h>

#include <atomic>
#include <cstdlib>
#include <fstream>
#include <memory>
#include <sstream>
#include <string>

#include <gtest/gtest.h>

#include <orbek_sim_base/sim_base.h>

namespace
{
using orbek_sim_base::Bytes;
using orbek_sim_base::ReplyOverride;
using orbek_sim_base::SimBase;
using orbek_sim_base::SimBaseConfig;

struct ProgramRun
{
  int exit_status = -1;
  std::string out;
  std::string err;
};

std::string slurp(const std::string& path)
{
  std::ifstream file(path);
  std::stringstream text;
  text << file.rdbuf();
  return text.str();
}

std::string uniquePath(const std::string& suffix)
{
  static std::atomic<int> counter{ 0 };
  return "/tmp/base_id_tools_test_" + std::to_string(::getpid()) + "_" + std::to_string(counter++) + suffix;
}

// Runs the program with KOPRA_SIM_SOCKET set to socket_path, or unset when it is empty.
ProgramRun runProgram(const char* program, const std::string& socket_path)
{
  const std::string out_path = uniquePath(".out");
  const std::string err_path = uniquePath(".err");
  const pid_t pid = ::fork();
  if (pid == 0)
  {
    const int out = ::open(out_path.c_str(), O_WRONLY | O_CREAT | O_TRUNC, 0600);
    const int err = ::open(err_path.c_str(), O_WRONLY | O_CREAT | O_TRUNC, 0600);
    if (out < 0 || err < 0 || ::dup2(out, 1) < 0 || ::dup2(err, 2) < 0)
      ::_exit(126);
    if (socket_path.empty())
      ::unsetenv("KOPRA_SIM_SOCKET");
    else
      ::setenv("KOPRA_SIM_SOCKET", socket_path.c_str(), 1);
    // Arguments are ignored.
    ::execl(program, program, "--help", "extra", static_cast<char*>(nullptr));
    ::_exit(127);
  }
  ProgramRun run;
  int status = 0;
  if (pid > 0 && ::waitpid(pid, &status, 0) == pid && WIFEXITED(status))
    run.exit_status = WEXITSTATUS(status);
  run.out = slurp(out_path);
  run.err = slurp(err_path);
  ::unlink(out_path.c_str());
  ::unlink(err_path.c_str());
  return run;
}

class IdentityPrograms : public ::testing::Test
{
protected:
  void startBase(const ReplyOverride* version_fault = nullptr)
  {
    SimBaseConfig config;
    config.socket_path = uniquePath(".sock");
    config.version.serial = 298;
    config.version.mac = { { 0x0A, 0xB0, 0x00, 0x01, 0xFF, 0x10 } };
    if (version_fault)
      config.reply_overrides[0x00] = *version_fault;
    base = std::make_unique<SimBase>(config);
    ASSERT_TRUE(base->start());
  }

  // Both programs, one after the other; the base must be free again before the second connects.
  void expectOutputs(const std::string& socket_path, const std::string& mac, const std::string& serial)
  {
    const ProgramRun mac_run = runProgram(PRINT_BASE_MAC, socket_path);
    EXPECT_EQ(mac_run.exit_status, 0);
    EXPECT_EQ(mac_run.out, mac);
    EXPECT_EQ(mac_run.err, "");
    if (base)
    {
      ASSERT_TRUE(SimBase::waitFor([&] { return !base->isConnected(); }));
    }

    const ProgramRun serial_run = runProgram(PRINT_BASE_SERIAL, socket_path);
    EXPECT_EQ(serial_run.exit_status, 0);
    EXPECT_EQ(serial_run.out, serial);
    EXPECT_EQ(serial_run.err, "");
  }

  std::unique_ptr<SimBase> base;
};

TEST_F(IdentityPrograms, PrintTheAnsweringBase)
{
  startBase();
  expectOutputs(base->socketPath(), "0A:B0:00:01:FF:10\n", "298\n");
  // Each program sends the 8-byte version request once.
  EXPECT_EQ(base->configRequests(), std::vector<Bytes>(2, Bytes(8, 0)));
  EXPECT_TRUE(base->streamPacketsReceived().empty());
}

TEST_F(IdentityPrograms, PrintOnlyWhatTheAnswerCarries)
{
  struct Case
  {
    std::string name;
    ReplyOverride fault;
    std::string mac;
    std::string serial;
  };
  ReplyOverride without_mac;
  without_mac.length = 25;
  ReplyOverride too_short;
  too_short.length = 19;
  ReplyOverride wrong_id;
  wrong_id.reply_id = 0x20;
  ReplyOverride silent;
  silent.silent = true;
  // Late, but well inside the programs' 500 ms.
  ReplyOverride late;
  late.delay_ms = 200;
  const Case cases[] = {
    { "reply 200 ms late", late, "0A:B0:00:01:FF:10\n", "298\n" },
    { "25 bytes", without_mac, "", "298\n" },
    { "19 bytes", too_short, "", "" },
    { "another reply id", wrong_id, "", "" },
    { "no answer", silent, "", "" },
  };
  for (const Case& c : cases)
  {
    SCOPED_TRACE(c.name);
    startBase(&c.fault);
    expectOutputs(base->socketPath(), c.mac, c.serial);
    base.reset();
  }
}

TEST_F(IdentityPrograms, PrintNothingWithoutABase)
{
  // A simulated base that is not there, and the USB bus with no base on it.
  expectOutputs(uniquePath(".sock"), "", "");
  expectOutputs("", "", "");
}
}  // namespace
