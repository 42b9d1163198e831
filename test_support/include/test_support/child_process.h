// A program that a test runs as its child: its standard output and error go to a file (read it with
// ConsoleLogFile), it is stopped as a user would stop it (SIGINT), and its exit status is collected.
#pragma once

#include <test_support/wait.h>

#include <fcntl.h>
#include <signal.h>
#include <sys/wait.h>
#include <unistd.h>

#include <algorithm>
#include <map>
#include <string>
#include <vector>

extern char** environ;

namespace test_support
{
class ChildProcess
{
public:
  ChildProcess() = default;
  ChildProcess(const ChildProcess&) = delete;
  ChildProcess& operator=(const ChildProcess&) = delete;

  // A child still running is killed and reaped.
  ~ChildProcess()
  {
    if (pid_ > 0)
    {
      ::kill(pid_, SIGKILL);
      ::waitpid(pid_, nullptr, 0);
    }
  }

  // Runs argv[0] (a path) with `argv`, this process's environment with `set` over it and `unset`
  // taken out, and standard output and error written to `output_path`. False when it could not fork.
  bool start(const std::vector<std::string>& argv, const std::string& output_path,
             const std::map<std::string, std::string>& set = {}, const std::vector<std::string>& unset = {})
  {
    // Everything the child needs is built here: between fork and exec only async-signal-safe calls.
    std::vector<std::string> env;
    for (char** entry = environ; *entry; ++entry)
    {
      const std::string text(*entry);
      const std::string name = text.substr(0, text.find('='));
      if (!set.count(name) && std::find(unset.begin(), unset.end(), name) == unset.end())
        env.push_back(text);
    }
    for (const auto& entry : set)
      env.push_back(entry.first + "=" + entry.second);
    std::vector<char*> args;
    for (const std::string& arg : argv)
      args.push_back(const_cast<char*>(arg.c_str()));
    args.push_back(nullptr);
    std::vector<char*> envp;
    for (const std::string& entry : env)
      envp.push_back(const_cast<char*>(entry.c_str()));
    envp.push_back(nullptr);

    exited_ = false;
    pid_ = ::fork();
    if (pid_ == 0)
    {
      const int fd = ::open(output_path.c_str(), O_WRONLY | O_CREAT | O_TRUNC, 0644);
      ::dup2(fd, 1);
      ::dup2(fd, 2);
      ::execve(args[0], args.data(), envp.data());
      ::_exit(127);
    }
    return pid_ > 0;
  }

  // Reaps the child when it has ended.
  bool exited()
  {
    if (!exited_ && pid_ > 0 && ::waitpid(pid_, &status_, WNOHANG) == pid_)
    {
      exited_ = true;
      pid_ = -1;
    }
    return exited_;
  }

  // The exit status, 128 + the signal when a signal ended it, or -1 while it still runs after the time-out.
  int waitExit(double timeout_s = 60.0)
  {
    waitFor([&] { return exited(); }, timeout_s);
    if (!exited_)
      return -1;
    return WIFEXITED(status_) ? WEXITSTATUS(status_) : 128 + WTERMSIG(status_);
  }

  // SIGINT, as Ctrl-C, then waitExit.
  int stop(double timeout_s = 60.0)
  {
    signal(SIGINT);
    return waitExit(timeout_s);
  }

  void signal(int signal_number)
  {
    if (!exited() && pid_ > 0)
      ::kill(pid_, signal_number);
  }

private:
  pid_t pid_ = -1;
  bool exited_ = false;
  int status_ = 0;
};

}  // namespace test_support
